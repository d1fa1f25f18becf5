// The deadline in front of the layout analysis. The OCR library's layout analysis (FindLines:
// the page's outlines, blobs, rows and words) looks at no deadline and cannot be stopped; on a
// dithered photo or a page of noise it runs for seconds, in some modes for minutes. A
// recognition that ends after its deadline fails whatever it finished, so where the layout
// alone cannot end before the deadline, running it changes only the time the failure takes:
// the recognition then waits for the deadline to pass and fails without it.
//
// "Cannot end in time" must be certain, or a recognition that would have finished is lost. It
// is judged from a least time of the layout on this page, on this machine, in this call: the
// library's outline tracer takes the page pixel by pixel (each pixel is copied into a row of
// bytes, and that row walked pixel by pixel against the row above), whatever the page holds,
// while Leptonica's comparison of the page with itself reads it 32 pixels at a time. The
// comparison's CPU time on the calling thread, times a factor far below the least ratio of the
// two measured on every kind of page, is that least time (see LayoutDeadline.cpp).
#pragma once

struct Pix;

namespace tesseract {
class ETEXT_DESC;
}

namespace tn::ocr {

// The least CPU time, in seconds, that the library's layout analysis of the 1-bit page `page`
// (the recognizer's binary image) takes on the calling thread, measured now; 0 for no page or
// a page of another depth.
double LeastLayoutSeconds(Pix* page);

// Whether the layout analysis of `page` cannot end before the deadline of `monitor`: the
// deadline has passed, or less of it remains than the layout's least time. False without a
// deadline.
bool LayoutOutlastsDeadline(Pix* page, const tesseract::ETEXT_DESC& monitor);

// Returns once the deadline of `monitor` has passed, sleeping meanwhile (at once without a
// deadline).
void AwaitDeadline(const tesseract::ETEXT_DESC& monitor);

}  // namespace tn::ocr

#!/usr/bin/python3
"""Decodes the first image of a PDF's first page with PDFium (the build that LibreOffice
ships, whose JBIG2 decoder is PDFium's own) and writes it as a binary PBM (1 = black).

Usage: pdfium_image.py IN.pdf OUT.pbm
Exit status 0 when an image was decoded; 1 when PDFium gave no image (it failed on the
data); 2 when PDFium itself could not be used.
"""
import ctypes
import sys

LIBRARY = "/usr/lib/libreoffice/program/libpdfiumlo.so"
PAGE_OBJECT_IMAGE = 3
BYTES_PER_PIXEL = {1: 1, 2: 3, 3: 4, 4: 4}  # FPDFBitmap_Gray, BGR, BGRx, BGRA


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        pdfium = ctypes.CDLL(LIBRARY)
    except OSError as error:
        print("PDFium not loaded:", error, file=sys.stderr)
        return 2
    vp = ctypes.c_void_p
    pdfium.FPDF_LoadMemDocument.restype = vp
    pdfium.FPDF_LoadMemDocument.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p]
    pdfium.FPDF_LoadPage.restype = vp
    pdfium.FPDF_LoadPage.argtypes = [vp, ctypes.c_int]
    pdfium.FPDFPage_CountObjects.argtypes = [vp]
    pdfium.FPDFPage_GetObject.restype = vp
    pdfium.FPDFPage_GetObject.argtypes = [vp, ctypes.c_int]
    pdfium.FPDFPageObj_GetType.argtypes = [vp]
    pdfium.FPDFImageObj_GetBitmap.restype = vp
    pdfium.FPDFImageObj_GetBitmap.argtypes = [vp]
    for name in ("FPDFBitmap_GetWidth", "FPDFBitmap_GetHeight", "FPDFBitmap_GetStride", "FPDFBitmap_GetFormat"):
        getattr(pdfium, name).argtypes = [vp]
    pdfium.FPDFBitmap_GetBuffer.restype = vp
    pdfium.FPDFBitmap_GetBuffer.argtypes = [vp]
    pdfium.FPDFBitmap_Destroy.argtypes = [vp]
    pdfium.FPDF_ClosePage.argtypes = [vp]
    pdfium.FPDF_CloseDocument.argtypes = [vp]

    with open(sys.argv[1], "rb") as f:
        data = f.read()
    pdfium.FPDF_InitLibrary()
    document = pdfium.FPDF_LoadMemDocument(data, len(data), None)
    if not document:
        print("PDFium did not load the document", file=sys.stderr)
        return 2
    page = pdfium.FPDF_LoadPage(document, 0)
    result = 1
    for i in range(pdfium.FPDFPage_CountObjects(page) if page else 0):
        item = pdfium.FPDFPage_GetObject(page, i)
        if pdfium.FPDFPageObj_GetType(item) != PAGE_OBJECT_IMAGE:
            continue
        bitmap = pdfium.FPDFImageObj_GetBitmap(item)
        if not bitmap:
            break
        w, h = pdfium.FPDFBitmap_GetWidth(bitmap), pdfium.FPDFBitmap_GetHeight(bitmap)
        stride = pdfium.FPDFBitmap_GetStride(bitmap)
        bpp = BYTES_PER_PIXEL.get(pdfium.FPDFBitmap_GetFormat(bitmap))
        if bpp is None:
            print("unexpected bitmap format", file=sys.stderr)
            result = 2
        else:
            raw = ctypes.string_at(pdfium.FPDFBitmap_GetBuffer(bitmap), stride * h)
            row_bytes = (w + 7) // 8
            out = bytearray(b"P4\n%d %d\n" % (w, h))
            for y in range(h):
                row = bytearray(row_bytes)
                line = raw[y * stride:(y + 1) * stride]
                for x in range(w):
                    if line[x * bpp] < 128:  # dark: a black pixel (gray or blue channel)
                        row[x >> 3] |= 0x80 >> (x & 7)
                out += row
            with open(sys.argv[2], "wb") as f:
                f.write(out)
            result = 0
        pdfium.FPDFBitmap_Destroy(bitmap)
        break
    if page:
        pdfium.FPDF_ClosePage(page)
    pdfium.FPDF_CloseDocument(document)
    pdfium.FPDF_DestroyLibrary()
    return result


if __name__ == "__main__":
    sys.exit(main())

// Stand-in registration of the RAW format until its codec is built: the format id and
// the extension list only, so the format is known by extension and its loads fail cleanly.
#include "imageplug/core/Plugin.h"

namespace {

int s_format_id = -1;

const char* Extension() { return "3fr,arw,bay,bmq,cap,cine,cr2,crw,cs1,dc2,dcr,drf,dsc,dng,erf,fff,ia,iiq,k25,kc2,kdc,mdc,mef,mos,mrw,nef,nrw,orf,pef,ptx,pxn,qtk,raf,raw,rdc,rw2,rwl,rwz,sr2,srf,srw,sti,x3f"; }

}  // namespace

// Weak: the codec's own Init function takes its place once it is built.
__attribute__((weak)) void InitRAW(Plugin* plugin, int format_id) {
  s_format_id = format_id;
  plugin->extension_proc = Extension;
}

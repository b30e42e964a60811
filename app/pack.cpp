#include "app/archiver_app.h"
#include "app/console.h"

// The packing flow comes with the archive writer; until then it says so.
int EArchiverApp::Pack() {
  ConsolePrint(u"アーカイブ化はまだ実装されていません。\n");
  return 1;
}

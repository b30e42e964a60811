#include "app/archiver_app.h"
#include "app/console.h"

// The extraction flow comes with the archive reader; until then it says so.
int EArchiverApp::Extract() {
  ConsolePrint(u"アーカイブの展開はまだ実装されていません。\n");
  return 1;
}

// With the main window up, a loaded job goes to the recent files once, and
// the window's recent-file entry opens through "Open".
#include <doctest/doctest.h>
#include <wx/app.h>

#include "AppFolders.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "MainFrame.h"
#include "RecentFiles.h"
#include "StlFixture.h"
#include "tolvane/JobFile.h"

using namespace stlfixture;

TEST_SUITE("fresh") {
  TEST_CASE("Fresh main window: a job opened twice is one recent entry") {
    CTolvane* platform = CTolvane::Get();
    CMainFrame* frame = createMainFrame();
    REQUIRE(frame != nullptr);
    json_value a = json_value::MakeObject();
    a["data"].SetString(boxStl(30, 20, 10));
    a["units"].SetString("mm");
    a["no_orient"].SetBool(true);
    REQUIRE(platform->RunCommand("open_stl_file", a));
    TempFile folder("x", "");
    const std::string path = (folder.dir / "twice.tvf").string();
    REQUIRE(saveJobFile(platform->GetDocument(), path));

    json_value open = json_value::MakeObject();
    open["filename"].SetString(path);
    CHECK(platform->RunCommand("open_tvf_file", open));
    CHECK(platform->RunCommand("open_tvf_file", open));
    CRecentFiles* recent = frame->GetRecentFiles();
    CHECK(recent->Get(0) == folder.dir.wstring() + L"/twice.tvf");
    int copies = 0;
    for (int i = 0; i < recent->GetCount(); ++i) copies += recent->Get(i) == recent->Get(0);
    CHECK(copies == 1);

    // The recent entry opens through "Open": the job loader is queued.
    frame->OpenRecentFile(0);
    CHECK(platform->GetQueuedCommandCount() >= 1);
    runQueue();
    CHECK(modelSize() == Point(30, 20, 10));
    frame->Destroy();
    wxTheApp->ProcessIdle();
    CHECK(getMainFrame() == nullptr);
  }
}

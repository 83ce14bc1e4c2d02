// Start-up of the program: the toolkit's application object and the entry point
// the executable calls.
#include <wx/wx.h>

namespace {

class TolvaneApp : public wxApp {
 public:
  bool OnInit() override {
    SetAppName("Tolvane");
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Tolvane", wxDefaultPosition, wxSize(1024, 800));
    frame->Show();
    return true;
  }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TolvaneApp);

int tolvaneMain(int argc, char** argv) { return wxEntry(argc, argv); }

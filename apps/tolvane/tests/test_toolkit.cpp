/*
 * Creates, shows and destroys one small frame, proving that windows can open here.
 */
#include <doctest/doctest.h>
#include <wx/frame.h>

TEST_CASE("The toolkit runs on the test display") {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "probe", wxDefaultPosition, wxSize(200, 100));
  frame->Show();
  CHECK(frame->IsShown());
  frame->Destroy();
}

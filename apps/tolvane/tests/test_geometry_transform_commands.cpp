// The rotate, scale and set-size commands with their dialogs, run by name
// through the platform with every dialog answered by a script.
#include <doctest/doctest.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>
#include <string>

#include "KeptOp.h"
#include "../../../libs/tolvane/tests/ReliefTestUtil.h"
#include "AppFolders.h"
#include "CTolvane.h"
#include "DialogHook.h"
#include "Preferences.h"
#include "StlFixture.h"
#include "camlib/MachineDefinition.h"
#include "camlib/MachineOp.h"
#include "camlib/Stock.h"
#include "dialogs/CdlgScale.h"
#include "dialogs/dlgRotateGeometry.h"
#include "test_dialogs_support.h"
#include "test_view_support.h"
#include "tolvane/GeometryEdits.h"
#include "tolvane/Job.h"
#include "tolvane/PolygonModel2.h"
#include "tolvane/PolygonObject.h"
#include "tolvane/TolvaneDoc.h"

namespace {

// Window identifiers of the dialogs' controls. The helpers below find controls by these numbers,
// so they must match what the dialogs assign; a mismatch stops the test with the number in its
// message.
enum {
  ANGLE_X = 10170,
  ANGLE_Y = 10171,
  ANGLE_Z = 10172,
  BOTTOM = 10173,
  FRONT = 10174,
  BACK = 10175,
  LEFT = 10176,
  RIGHT = 10177,
  SCALE_X = 20022,
  SCALE_Y = 20023,
  SCALE_Z = 20029,
  UNIFORM = 20036,
};


// The platform's document holding a box lo..hi with a fitted stock, one clean
// operation, a machine of the given travel and the shipped pictures.
struct BoxDocument {
  // This is the platform's one shared document, so the constructor gives it a new job and model
  // instead of relying on what an earlier case left there.
  std::shared_ptr<CTolvaneDoc> doc = CTolvane::Get()->GetDocumentPtr();
  std::shared_ptr<KeptTestOp> op = std::make_shared<KeptTestOp>();
  CMachineDefinition machine = newMachineDefinition("geometry-transform-tests");
  // Member initialisers run before the constructor body, so this holds the folder from before
  // setAppDir changes it.
  std::string appDirBefore = getAppDir();

  explicit BoxDocument(Point hi = Point(40, 20, 10), double travel = 1000) {
    setAppDir(std::string(TV_RESOURCES_DIR) + "/");
    auto model = std::make_shared<CPolygonModel2>();
    std::vector<CFace2> faces;
    if (hi.z > 0) {
      faces = stlfixture::boxFaces(Point(0, 0, 0), hi);
    } else {  // a flat sheet
      // Two triangles that share the diagonal from the origin to hi, both with their normal up,
      // give a model whose Z size is exactly 0.
      const Point up(0, 0, 1);
      faces.emplace_back(Point(0, 0, 0), Point(hi.x, 0, 0), Point(hi.x, hi.y, 0), up);
      faces.emplace_back(Point(0, 0, 0), Point(hi.x, hi.y, 0), Point(0, hi.y, 0), up);
    }
    model->AddObject(makePolygonObject(tvPolygonObject::kPlain, faces));
    doc->SetJob(makeJob());
    setDocumentGeometry(doc, model);
    REQUIRE(resetJobForGeometry(doc, Dimension(1, 5.0)));
    REQUIRE(doc->GetJob()->AddOperation(op));
    // Set to modes other than the 0, 0, 1 that the scale test expects afterwards, so that a reset
    // by the command can be seen.
    doc->GetJob()->SetProgramZero(2, 2, 0);
    // The same travel on all three axes. With the default 1000 the boxes scaled here fit; the test
    // of the machine-size question passes 80 instead.
    machine.SetTravel(travel, travel, travel);
    REQUIRE(CTolvane::Get()->SaveMachineDefinition(machine));
    CTolvane::Get()->SetCurrentMachineUuid(machine.uuid);
    setDisplayMM(true);
    // Comes last, so that a dirty operation later on is the work of the command under test and not
    // of this set-up.
    op->ClearDirty();
  }
  // The machine is deselected before it is deleted. Commands still queued, such as the view fit
  // after a set size, are run here while the document is alive, so they do not leak into the next
  // case.
  ~BoxDocument() {
    CTolvane::Get()->SetCurrentMachineUuid("");
    CTolvane::Get()->DeleteMachineDefinition(machine.uuid);
    CTolvane::Get()->ProcessCommandQueue();
    setDisplayMM(true);
    setAppDir(appDirBefore);
  }
  Box3 Model() const { return doc->GetGeometry()->GetBoundingBox(true); }
  Box3 Stock() const { return doc->GetJob()->GetStock()->GetBounds(); }
};

// doctest::Approx adds 1 to the magnitude it scales its tolerance by, so a coordinate that should
// be 0 still passes with the tiny remainder a rotation leaves.
void checkPoint(const Point& a, const Point& b) {
  CHECK(a.x == doctest::Approx(b.x));
  CHECK(a.y == doctest::Approx(b.y));
  CHECK(a.z == doctest::Approx(b.z));
}
void checkBox(const Box3& a, const Box3& b) {
  checkPoint(a.min, b.min);
  checkPoint(a.max, b.max);
}

// The cast gives null both for a missing control and for one of another type, and either stops the
// test here.
wxTextCtrl* field(wxWindow* dialog, int id) {
  auto* ctrl = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(id));
  REQUIRE_MESSAGE(ctrl != nullptr, id);
  return ctrl;
}
wxCheckBox* uniformBox(wxWindow* dialog) {
  auto* box = dynamic_cast<wxCheckBox*>(dialog->FindWindow(UNIFORM));
  REQUIRE(box != nullptr);
  return box;
}
// The event is processed at once, not queued, and as a command event it can travel up from the
// button to the dialog. When click returns the handler has run, so callers may read the return
// code straight away.
void click(wxWindow* dialog, int id) {
  wxWindow* button = dialog->FindWindow(id);
  REQUIRE_MESSAGE(button != nullptr, id);
  wxCommandEvent event(wxEVT_BUTTON, id);
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}
// Ticks or clears Uniform as a person would (the handler runs).
void setUniform(wxWindow* dialog, bool ticked) {
  wxCheckBox* box = uniformBox(dialog);
  // SetValue changes the tick without sending an event, so the event is built by hand. The box is
  // set first, so a handler sees the same state in the control and in the event.
  box->SetValue(ticked);
  wxCommandEvent event(wxEVT_CHECKBOX, UNIFORM);
  event.SetEventObject(box);
  event.SetInt(ticked ? 1 : 0);
  box->GetEventHandler()->ProcessEvent(event);
}

// Answers the rotate dialog: fill acts on it as shown (its fields filled),
// and it must have ended with OK.
DialogScript::Fill rotateBy(std::function<void(wxDialog*)> act) {
  // Captures act by value, because the script calls this lambda after rotateBy has returned.
  // InitDialog must come before act, since filling the fields afterwards would overwrite what act
  // typed.
  return [act](wxDialog* d) {
    d->InitDialog();
    act(d);
    CHECK(d->GetReturnCode() == wxID_OK);
  };
}

}  // namespace

TEST_CASE("Rotate geometry: presets and typed angles turn the box about the stock centre; one Undo restores it") {
  struct Case {
    const char* what;
    std::function<void(wxDialog*)> act;
    // Expected size after the turn. Point() means no size is known beforehand, and the size and
    // centre checks are then skipped.
    Point size;
  };
  const Case cases[] = {
      {"bottom picture", [](wxDialog* d) { click(d, BOTTOM); }, Point(40, 20, 10)},
      {"front picture", [](wxDialog* d) { click(d, FRONT); }, Point(40, 10, 20)},
      {"back picture", [](wxDialog* d) { click(d, BACK); }, Point(40, 10, 20)},
      {"left picture", [](wxDialog* d) { click(d, LEFT); }, Point(10, 20, 40)},
      {"right picture", [](wxDialog* d) { click(d, RIGHT); }, Point(10, 20, 40)},
      {"typed Z 90",
       [](wxDialog* d) {
         field(d, ANGLE_Z)->ChangeValue("90");
         click(d, wxID_OK);
       },
       Point(20, 40, 10)},
      // Z first, then X: X first would give 10 x 40 x 20.
      {"typed X 90 and Z 90",
       [](wxDialog* d) {
         // Z turns 40 x 20 x 10 into 20 x 40 x 10, then X swaps Y and Z to give 20 x 10 x 40.
         field(d, ANGLE_X)->ChangeValue("90");
         field(d, ANGLE_Z)->ChangeValue("90");
         click(d, wxID_OK);
       },
       Point(20, 10, 40)},
      {"typed X, Y and Z",
       [](wxDialog* d) {
         // With oblique angles the bounds are no simple swap of sides, so this case checks only
         // the stock, the dirty flag and Undo.
         field(d, ANGLE_X)->ChangeValue("30");
         field(d, ANGLE_Y)->ChangeValue("-45");
         field(d, ANGLE_Z)->ChangeValue("12.5");
         click(d, wxID_OK);
       },
       Point()},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // Built anew for each case, so the undo count and the dirty flag start clean every time.
    BoxDocument box;
    const Box3 modelBefore = box.Model();
    const Box3 stockBefore = box.Stock();
    // Taken before the command, because the stock is fitted again to the turned model and its old
    // centre is then gone.
    const Point centre = (stockBefore.min + stockBefore.max) / 2;
    {
      DialogScript dialogs;
      dialogs.Expect(wxID_OK, rotateBy(c.act));
      CHECK(CTolvane::Get()->RunCommand("RotateGeometry"));
      REQUIRE(dialogs.Seen().size() == 1);
      CHECK(dialogs.Seen()[0].title == "Rotate Geometry");
    }
    const Box3 after = box.Model();
    if (c.size != Point()) {
      checkPoint(after.GetSize(), c.size);
      // A single turn keeps the box centred on the old stock centre.
      checkPoint((after.min + after.max) / 2, centre);
    }
    checkBox(box.Stock(), after);  // the stock follows the turned model
    CHECK(box.op->IsDirty());
    REQUIRE(box.doc->GetUndoCount() == 1);

    // Model and stock come back with this single step, so both changes must lie in the one undo
    // record counted above.
    REQUIRE(box.doc->Undo());
    checkBox(box.Model(), modelBefore);
    checkBox(box.Stock(), stockBefore);
    CHECK(box.doc->GetUndoCount() == 0);
  }
}

// Front and back give the same box size, 40 x 10 x 20, and so do left and right, so sizes alone
// cannot tell a turn from its opposite. The marker block on one side can.
TEST_CASE("Rotate geometry: each picture brings its side of the model up") {
  struct Case {
    int button;
    Point markerLo, markerHi;  // a small block on that side of a 40 x 20 x 10 box
  };
  const Case cases[] = {
      {BOTTOM, Point(18, 8, -4), Point(22, 12, 0)}, {FRONT, Point(18, -4, 3), Point(22, 0, 7)},
      {BACK, Point(18, 20, 3), Point(22, 24, 7)},   {LEFT, Point(-4, 8, 3), Point(0, 12, 7)},
      {RIGHT, Point(40, 8, 3), Point(44, 12, 7)},
  };
  for (const Case& c : cases) {
    CAPTURE(c.button);
    BoxDocument box;
    auto model = std::make_shared<CPolygonModel2>();
    model->AddObject(makePolygonObject(tvPolygonObject::kPlain,
                                       stlfixture::boxFaces(Point(0, 0, 0), Point(40, 20, 10))));
    model->AddObject(
        makePolygonObject(tvPolygonObject::kPlain, stlfixture::boxFaces(c.markerLo, c.markerHi)));
    // Replaces the single box with the two-object model, so the job has to be fitted again to the
    // new geometry.
    setDocumentGeometry(box.doc, model);
    REQUIRE(resetJobForGeometry(box.doc, Dimension(1, 5.0)));
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, rotateBy([&c](wxDialog* d) { click(d, c.button); }));
    REQUIRE(CTolvane::Get()->RunCommand("RotateGeometry"));
    // Read through the test's own pointer, so the checks hold only if the command turns these very
    // objects rather than putting a new model in the document.
    const Box3 body = model->GetObject(0)->GetPlacedBounds();
    const Box3 marker = model->GetObject(1)->GetPlacedBounds();
    // The marker starts flush against its side of the body. Once that side is up, the marker's
    // lowest face lies on the body's top, and its own top is the highest point of the whole model.
    CHECK(marker.min.z == doctest::Approx(body.max.z));
    CHECK(marker.max.z == doctest::Approx(box.Model().max.z));
  }
}

TEST_CASE("Rotate geometry: zero angles and Cancel") {
  BoxDocument box;
  const Box3 before = box.Model();

  SUBCASE("OK with all angles 0: nothing turned, no undo entry, operations dirty") {
    DialogScript dialogs;
    dialogs.Expect(wxID_OK, rotateBy([](wxDialog* d) { click(d, wxID_OK); }));
    CHECK(CTolvane::Get()->RunCommand("RotateGeometry"));
    checkBox(box.Model(), before);
    CHECK(box.doc->GetUndoCount() == 0);
    // OK marks the operations dirty even when no angle was given, so the dirty flag alone is no
    // proof of a turn.
    CHECK(box.op->IsDirty());
  }
  SUBCASE("Cancel after typing changes nothing") {
    DialogScript dialogs;
    dialogs.Expect(wxID_CANCEL, [](wxDialog* d) {
      d->InitDialog();
      // Typed after InitDialog so that a real angle is pending when the dialog is cancelled; it
      // must be thrown away.
      field(d, ANGLE_X)->ChangeValue("90");
    });
    CHECK_FALSE(CTolvane::Get()->RunCommand("RotateGeometry"));
    checkBox(box.Model(), before);
    CHECK(box.doc->GetUndoCount() == 0);
    CHECK_FALSE(box.op->IsDirty());
  }
}

TEST_CASE("Rotate geometry dialog: pictures replace typed angles; typed angles need numbers") {
  setAppDir(std::string(TV_RESOURCES_DIR) + "/");
  struct Case {
    const char* what;
    std::function<void(wxDialog*)> act;
    bool ok;
    // Expected angles in degrees, compared only when ok is true.
    double x, y, z;
  };
  const Case cases[] = {
      {"bottom", [](wxDialog* d) { click(d, BOTTOM); }, true, 180, 0, 0},
      {"front", [](wxDialog* d) { click(d, FRONT); }, true, 90, 0, 0},
      {"back", [](wxDialog* d) { click(d, BACK); }, true, -90, 0, 0},
      {"right", [](wxDialog* d) { click(d, RIGHT); }, true, 0, 90, 0},
      {"typed Z lost to the left picture",
       [](wxDialog* d) {
         // A picture sets all three angles, not just its own, so the typed 30 ends as 0.
         field(d, ANGLE_Z)->ChangeValue("30");
         click(d, LEFT);
       },
       true, 0, -90, 0},
      {"typed Y 45 and OK",
       [](wxDialog* d) {
         field(d, ANGLE_Y)->ChangeValue("45");
         click(d, wxID_OK);
       },
       true, 0, 45, 0},
      {"three decimals kept",
       [](wxDialog* d) {
         field(d, ANGLE_X)->ChangeValue("-12.125");
         click(d, wxID_OK);
       },
       true, -12.125, 0, 0},
      {"emptied field: OK refused",
       [](wxDialog* d) {
         // ChangeValue replaces the text without a text event, so the refusal has to come from OK
         // reading the field.
         field(d, ANGLE_X)->ChangeValue("");
         click(d, wxID_OK);
       },
       false, 0, 0, 0},
      {"only a minus sign: OK refused",
       [](wxDialog* d) {
         field(d, ANGLE_Y)->ChangeValue("-");
         click(d, wxID_OK);
       },
       false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    auto* dialog = new dlgRotateGeometry(nullptr, 10169, "Rotate Geometry");
    CHECK(dialog->aboutCenter_);
    dialog->InitDialog();
    CHECK(field(dialog, ANGLE_X)->GetValue() == "0");
    // Shown without a modal loop, so IsShown can tell an accepted OK, which hides the dialog, from
    // a refused one, which leaves it open.
    dialog->Show();
    c.act(dialog);
    if (c.ok) {
      CHECK(dialog->GetReturnCode() == wxID_OK);
      CHECK_FALSE(dialog->IsShown());
      CHECK(dialog->angleX_ == doctest::Approx(c.x));
      CHECK(dialog->angleY_ == doctest::Approx(c.y));
      CHECK(dialog->angleZ_ == doctest::Approx(c.z));
    } else {
      CHECK(dialog->GetReturnCode() != wxID_OK);
      CHECK(dialog->IsShown());
    }
    dialog->Destroy();
  }
}

TEST_CASE("Scale dialog: uniform copying, unticking, ticking again and refused OK") {
  auto* dialog = new CdlgScale(nullptr);
  CHECK(dialog->GetTitle() == "Scale");
  dialog->InitDialog();
  dialog->Show();
  wxTextCtrl* x = field(dialog, SCALE_X);
  wxTextCtrl* y = field(dialog, SCALE_Y);
  wxTextCtrl* z = field(dialog, SCALE_Z);
  CHECK(x->GetValue() == "1");
  CHECK(y->GetValue() == "1");
  CHECK(z->GetValue() == "1");
  CHECK(uniformBox(dialog)->GetValue());
  CHECK(x->IsEnabled());
  CHECK_FALSE(y->IsEnabled());
  CHECK_FALSE(z->IsEnabled());

  // Typing into X shows in Y and Z at once.
  x->SetValue("2.5");
  // SetValue sends a text event, unlike ChangeValue, and the copying into the other fields depends
  // on that event.
  CHECK(y->GetValue() == "2.5");
  CHECK(z->GetValue() == "2.5");

  // Unticking enables Y and Z with the copied text; typing then stays put.
  setUniform(dialog, false);
  CHECK(y->IsEnabled());
  CHECK(z->IsEnabled());
  CHECK(y->GetValue() == "2.5");
  // Uniform is off, so this event must leave X and Z alone. The OK below then reads three separate
  // factors: 2.5, 3 and 2.5.
  y->SetValue("3");
  CHECK(x->GetValue() == "2.5");
  CHECK(z->GetValue() == "2.5");
  click(dialog, wxID_OK);
  // This dialog ends with 1 and not with wxID_OK, which is why the scripts for ScaleGeometry below
  // expect 1.
  CHECK(dialog->GetReturnCode() == 1);
  CHECK(dialog->scaleX_ == doctest::Approx(2.5));
  CHECK(dialog->scaleY_ == doctest::Approx(3));
  CHECK(dialog->scaleZ_ == doctest::Approx(2.5));

  // Ticking again copies X into Y and Z, as text and as factors.
  dialog->Show();
  // The accepted OK left 1 here, so it is cleared before the next steps.
  dialog->SetReturnCode(0);
  setUniform(dialog, true);
  CHECK(y->GetValue() == "2.5");
  CHECK(z->GetValue() == "2.5");
  // No OK was pressed since Y held 3, so the tick itself must have updated the factor along with
  // the text.
  CHECK(dialog->scaleY_ == doctest::Approx(2.5));
  CHECK_FALSE(y->IsEnabled());

  // Ticking while X is empty leaves Y and Z enabled and as they were, yet
  // typing copies again.
  setUniform(dialog, false);
  y->SetValue("4");
  // Emptied without an event, so that the tick that follows meets an X field holding no number to
  // copy.
  x->ChangeValue("");
  setUniform(dialog, true);
  CHECK(y->IsEnabled());
  CHECK(y->GetValue() == "4");
  // Copying goes from whichever field is typed into, not just from X: typing in Z fills the empty
  // X and replaces the 4 in Y.
  z->SetValue("7");
  CHECK(x->GetValue() == "7");
  CHECK(y->GetValue() == "7");

  // OK refused (no message, dialog open) for a field that is not a number.
  struct Refused {
    const char* text;
    bool ok;
  };
  // The dialog asks only for a number, so 0 and negative factors pass here. Zero is turned down
  // later by the ScaleGeometry command, as a test below shows.
  const Refused refusals[] = {{"", false}, {"-", false}, {"0", true}, {"-2", true}, {"1.5", true}};
  // Uniform is off so that Y is judged on its own text; X and Z still hold the valid 7.
  setUniform(dialog, false);
  for (const Refused& r : refusals) {
    CAPTURE(r.text);
    // An accepted round leaves the code at 1 and the dialog hidden, so both are reset before each
    // try.
    dialog->SetReturnCode(0);
    dialog->Show();
    y->ChangeValue(r.text);
    click(dialog, wxID_OK);
    CHECK((dialog->GetReturnCode() == 1) == r.ok);
    CHECK(dialog->IsShown() != r.ok);
  }

  // Four decimals at most when shown again.
  dialog->scaleX_ = 1.23456;
  // Writes the factors back into the fields; 1.23456 is rounded to 1.2346, not cut to 1.2345.
  dialog->TransferDataToWindow();
  CHECK(x->GetValue() == "1.2346");
  dialog->Destroy();
}

TEST_CASE("Scale geometry: uniform and per axis, with the machine-size question") {
  SUBCASE("scale 2 on a 50 mm cube with 80 mm travel: No brings the dialog back, Yes scales") {
    // Scaled by 2 the cube measures 100 mm, more than the 80 mm travel, so the question appears.
    // At 50 mm it still fitted.
    BoxDocument box(Point(50, 50, 50), 80);
    const Box3 before = box.Model();
    const Box3 stockBefore = box.Stock();
    DialogScript dialogs;
    dialogs.Expect(1, [](wxDialog* d) {
      d->InitDialog();
      // Uniform is ticked at the start, so this one entry sets all three factors.
      field(d, SCALE_X)->SetValue("2");
      click(d, wxID_OK);
      CHECK(d->GetReturnCode() == 1);
    });
    dialogs.No();
    dialogs.Expect(1, [](wxDialog* d) {
      d->InitDialog();
      // After No the dialog must return with the factors entered before, not with 1.
      CHECK(field(d, SCALE_X)->GetValue() == "2");
      CHECK(field(d, SCALE_Z)->GetValue() == "2");
      click(d, wxID_OK);
    });
    dialogs.Yes();
    CHECK(CTolvane::Get()->RunCommand("ScaleGeometry"));
    // Dialog, question answered No, dialog again, question answered Yes.
    REQUIRE(dialogs.Seen().size() == 4);
    CHECK(dialogs.Seen()[0].title == "Scale");
    CHECK(dialogs.Seen()[1].message == "The geometry will be larger than your machine.  Continue?");
    CHECK(dialogs.Seen()[1].title == "Warning");
    // The corner at the origin stays in place, so 0..50 becomes 0..100 on each axis.
    checkBox(box.Model(), Box3(Point(0, 0, 0), Point(100, 100, 100)));
    checkBox(box.Stock(), box.Model());
    CHECK(box.op->IsDirty());
    // Started at -1, so values left unwritten by the call would fail the checks. BoxDocument had
    // set the modes to 2, 2, 0.
    int mx = -1, my = -1, mz = -1;
    box.doc->GetJob()->GetProgramZeroModes(mx, my, mz);
    CHECK(mx == 0);
    CHECK(my == 0);
    CHECK(mz == 1);
    // The round answered with No must leave no record of its own.
    REQUIRE(box.doc->GetUndoCount() == 1);
    REQUIRE(box.doc->Undo());
    checkBox(box.Model(), before);
    checkBox(box.Stock(), stockBefore);
  }
  SUBCASE("per axis factors that fit: no question, one undo record") {
    BoxDocument box(Point(40, 20, 10), 1000);
    DialogScript dialogs;
    dialogs.Expect(1, [](wxDialog* d) {
      d->InitDialog();
      // Has to come before the typing: with Uniform on, each entry would overwrite the other two.
      setUniform(d, false);
      field(d, SCALE_X)->SetValue("1.5");
      field(d, SCALE_Y)->SetValue("2");
      field(d, SCALE_Z)->SetValue("0.5");
      click(d, wxID_OK);
    });
    CHECK(CTolvane::Get()->RunCommand("ScaleGeometry"));
    CHECK(dialogs.Seen().size() == 1);
    // 40 x 1.5 = 60, 20 x 2 = 40 and 10 x 0.5 = 5.
    checkBox(box.Model(), Box3(Point(0, 0, 0), Point(60, 40, 5)));
    checkBox(box.Stock(), box.Model());
    CHECK(box.doc->GetUndoCount() == 1);
  }
  SUBCASE("Cancel scales nothing") {
    BoxDocument box;
    const Box3 before = box.Model();
    DialogScript dialogs;
    dialogs.Cancel();
    CHECK_FALSE(CTolvane::Get()->RunCommand("ScaleGeometry"));
    checkBox(box.Model(), before);
    CHECK(box.doc->GetUndoCount() == 0);
    CHECK_FALSE(box.op->IsDirty());
  }
  // The dialog itself accepts 0, so the command shows the error and opens the dialog again. Only
  // the final Cancel ends the loop, and the command then returns false.
  SUBCASE("a zero factor is refused and the dialog comes back") {
    BoxDocument box;
    const Box3 before = box.Model();
    DialogScript dialogs;
    dialogs.Expect(1, [](wxDialog* d) {
      d->InitDialog();
      field(d, SCALE_X)->SetValue("0");
      click(d, wxID_OK);
    });
    dialogs.Ok();  // the error
    dialogs.Cancel();
    CHECK_FALSE(CTolvane::Get()->RunCommand("ScaleGeometry"));
    REQUIRE(dialogs.Seen().size() == 3);
    CHECK(dialogs.Seen()[1].message == "Scale factors must not be zero");
    checkBox(box.Model(), before);
    CHECK(box.doc->GetUndoCount() == 0);
  }
}

TEST_CASE("Set geometry size: axis question, size entry, uniform factor") {
  SUBCASE("Y of a 20 mm deep model set to 40: factor 2 everywhere, the view fitted from the queue") {
    BoxDocument box(Point(40, 20, 10));
    // Counted beforehand, because the shared queue may already hold commands.
    const size_t queued = CTolvane::Get()->GetQueuedCommandCount();
    DialogScript dialogs;
    // The axis question uses the three answers of a message box: Yes is X, No is Y and Cancel is
    // Z.
    dialogs.No();  // "Y"
    dialogs.EnterText("40");
    CHECK(CTolvane::Get()->RunCommand("SetGeometrySize"));
    REQUIRE(dialogs.Seen().size() == 2);
    CHECK(dialogs.Seen()[0].title == "Set Geometry Size");
    CHECK(dialogs.Seen()[0].message == "Select axis to set");
    CHECK(dialogs.Seen()[1].message == "Set new size (Y) (mm)");
    CHECK(dialogs.Offered().at(0) == "20.000");
    // The factor is new size over old size, 40 / 20 = 2, and applies to all axes: 40 x 20 x 10
    // becomes 80 x 40 x 20.
    checkBox(box.Model(), Box3(Point(0, 0, 0), Point(80, 40, 20)));
    checkBox(box.Stock(), box.Model());
    CHECK(box.op->IsDirty());
    CHECK(box.doc->GetUndoCount() == 1);
    CHECK(CTolvane::Get()->GetQueuedCommandCount() == queued + 1);
  }
  SUBCASE("inches: 25.4 mm offered as 1.0000, 5000 clamped to 1000 in; the Cancel button is Z") {
    BoxDocument box(Point(10, 20, 25.4));
    // Must follow the constructor, which switches the display to mm; the destructor switches it
    // back.
    setDisplayMM(false);
    DialogScript dialogs;
    dialogs.Cancel();  // "Z"
    dialogs.EnterText("5000");
    CHECK(CTolvane::Get()->RunCommand("SetGeometrySize"));
    CHECK(dialogs.Offered().at(0) == "1.0000");
    // 1000 in is 25400 mm, so the factor is 25400 / 25.4 = 1000 and X grows from 10 to 10000 mm.
    // That is far beyond the machine's 1000 mm travel, yet the script holds no size question, as
    // this command does not ask one.
    CHECK(box.Model().GetSize().z == doctest::Approx(25400));
    CHECK(box.Model().GetSize().x == doctest::Approx(10000));
  }
  // Since the Cancel button means Z, closing the question must be told apart from pressing Cancel,
  // or Escape would go on to the size entry for Z.
  SUBCASE("the axis question closed by its close box or Escape: true, nothing changed") {
    // Run in its own modal loop: the close box and the key reach the
    // question as they do when a person uses them, and pick no axis.
    struct Way {
      const char* what;
      DialogScript::Fill act;
    } ways[] = {
        {"close box", [](wxDialog* d) { d->Close(); }},
        {"Escape", [](wxDialog* d) { dialogs_test::pressEscape(d); }},
    };
    for (const Way& way : ways) {
      CAPTURE(way.what);
      BoxDocument box;
      const Box3 before = box.Model();
      const size_t queued = CTolvane::Get()->GetQueuedCommandCount();
      DialogScript dialogs;
      dialogs.RunModalThen(way.act, std::string("the axis question closed by ") + way.what);
      CHECK(CTolvane::Get()->RunCommand("SetGeometrySize"));
      REQUIRE(dialogs.Seen().size() == 1);  // no size entry follows
      CHECK(dialogs.Seen()[0].title == "Set Geometry Size");
      CHECK(dialogs.Seen()[0].message == "Select axis to set");
      checkBox(box.Model(), before);
      CHECK(box.doc->GetUndoCount() == 0);
      CHECK_FALSE(box.op->IsDirty());
      // An unchanged model needs no new view fit, so nothing may have been queued.
      CHECK(CTolvane::Get()->GetQueuedCommandCount() == queued);
    }
  }
  SUBCASE("X with the size entry cancelled: true, nothing changed") {
    BoxDocument box;
    const Box3 before = box.Model();
    DialogScript dialogs;
    dialogs.Yes();  // "X"
    dialogs.CancelText();
    // Giving up at the size entry still returns true, unlike Cancel in the rotate and scale
    // dialogs, which makes their commands return false.
    CHECK(CTolvane::Get()->RunCommand("SetGeometrySize"));
    CHECK(dialogs.Offered().at(0) == "40.000");
    checkBox(box.Model(), before);
    CHECK(box.doc->GetUndoCount() == 0);
    CHECK_FALSE(box.op->IsDirty());
  }
  SUBCASE("a flat model along the chosen axis is refused") {
    // A height of 0 cannot be brought to another size by any factor, so the command stops with a
    // message before asking for a size.
    BoxDocument box(Point(40, 20, 0));
    const Box3 before = box.Model();
    DialogScript dialogs;
    dialogs.Cancel();  // "Z"
    dialogs.Ok();
    CHECK_FALSE(CTolvane::Get()->RunCommand("SetGeometrySize"));
    REQUIRE(dialogs.Seen().size() == 2);
    CHECK(dialogs.Seen()[1].message == "The geometry has no size along this axis");
    checkBox(box.Model(), before);
  }
}

TEST_CASE("Rotate, scale and set size refuse an empty model with No file loaded") {
  auto doc = CTolvane::Get()->GetDocumentPtr();
  doc->SetJob(makeJob());
  // A model object exists but holds nothing, so the commands must look at its content and not just
  // for a model.
  setDocumentGeometry(doc, std::make_shared<CPolygonModel2>());
  for (const char* name : {"RotateGeometry", "ScaleGeometry", "SetGeometrySize"}) {
    CAPTURE(name);
    DialogScript dialogs;
    // The script answers one message only, so the refusal has to come before any of the commands'
    // own dialogs.
    dialogs.Ok();
    CHECK_FALSE(CTolvane::Get()->RunCommand(name));
    REQUIRE(dialogs.Seen().size() == 1);
    CHECK(dialogs.Seen()[0].message == "No file loaded");
    CHECK(dialogs.Seen()[0].title == "Warning");
    CHECK(doc->GetUndoCount() == 0);
  }
}

TEST_CASE("A relief is not rotated (silently) but may be scaled") {
  BoxDocument box;
  auto relief = relief_test::makeRelief(4, 3, 1.0, 1.0, Point(0, 0, 0),
                                        [](int x, int y) { return 1.0 + x + y; });
  setDocumentGeometry(box.doc, relief);
  REQUIRE(resetJobForGeometry(box.doc, Dimension(1, 5.0)));
  const Box3 before = box.Model();
  {
    DialogScript dialogs;  // no dialog at all
    CHECK_FALSE(CTolvane::Get()->RunCommand("RotateGeometry"));
    CHECK(dialogs.Seen().empty());
  }
  checkBox(box.Model(), before);
  {
    DialogScript dialogs;
    dialogs.Expect(1, [](wxDialog* d) {
      d->InitDialog();
      field(d, SCALE_X)->SetValue("2");
      click(d, wxID_OK);
    });
    CHECK(CTolvane::Get()->RunCommand("ScaleGeometry"));
  }
  // Only the size is compared, so this does not pin where the scaled relief lies.
  checkPoint(box.Model().GetSize(), before.GetSize() * 2.0);
  // The single record belongs to the scaling; the refused rotation added none.
  CHECK(box.doc->GetUndoCount() == 1);
}

TEST_CASE("Rotate and scale dialogs: pictures") {
  setAppDir(std::string(TV_RESOURCES_DIR) + "/");
  auto* rotate = new dlgRotateGeometry(nullptr, 10169, "Rotate Geometry");
  rotate->InitDialog();
  auto* scale = new CdlgScale(nullptr);
  scale->InitDialog();
  const std::pair<wxDialog*, const char*> shots[] = {
      {rotate, "rotate_geometry_dialog"},
      {scale, "scale_dialog"},
  };
  for (const auto& shot : shots) {
    const auto& [dialog, file] = shot;
    // Uses shot.second because doctest's CAPTURE builds a lambda, and C++17 does not let a lambda
    // capture a structured binding such as file.
    CAPTURE(shot.second);
    CHECK(saveWindowPng(dialog, file));
    // Guards against a picture of a dialog that was never laid out, which could still be saved
    // without an error.
    REQUIRE(dialog->GetClientSize().x > 100);
    dialog->Destroy();
  }
}

// Import of cutting data from a feeds-and-speeds export.
#include <doctest/doctest.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <string>

#include "camlib/Tool.h"
#include "dialogs/FeedsSpeedsPaste.h"

namespace {
// Feeds JSON texts to the importer and checks which tool values change, first directly and then by
// way of the system clipboard. This helper builds a complete export with fixed cutting data and
// four replaceable parts. The parts are inserted as they are, so a string has to bring its own
// quotes, and a test can put a value of the wrong type in its place. Refused texts must leave the
// tool as it was.
std::string exportText(const std::string& ballnose = "false", const std::string& rpm = "18000",
                       const std::string& units = "\"Inches\"",
                       const std::string& version = "\"GWizard FeedsSpeedsExport 1.1\"") {
  return "{\"apiVersion\": " + version + ", \"units\": " + units + ", \"toolDia\": 0.25, \"ballnose\": " + ballnose +
         ", \"cutWidth\": 0.1, \"cutDepth\": 0.05, \"ipm\": 40, \"plunge\": 10, \"rpm\": " + rpm + "}";
}
}  // namespace

TEST_CASE("A feeds-and-speeds export fills the tool's cutting data") {
  CTool tool;
  // Flute length and tool number are set beforehand because the export does not carry them; the
  // import must not reset them.
  tool.SetFluteLength(0.75);
  tool.SetToolNumber(4);
  REQUIRE(importFeedsSpeedsExport(exportText(), tool));
  CHECK_FALSE(tool.IsMetric());
  CHECK(tool.IsEndMill());
  CHECK(tool.GetDiameter() == doctest::Approx(0.25));
  CHECK(tool.GetCornerRadius() == 0.0);
  CHECK(tool.GetStepover().Value() == doctest::Approx(0.1));
  CHECK(tool.GetDepthPerPass().Value() == doctest::Approx(0.05));
  CHECK(tool.GetFeedrate().Value() == doctest::Approx(40));
  CHECK(tool.GetPlungerate().Value() == doctest::Approx(10));
  CHECK(tool.GetRpm() == 18000);
  CHECK(tool.GetFluteLength() == 0.75);  // not carried by the export
  CHECK(tool.GetToolNumber() == 4);

  CTool ball;
  REQUIRE(importFeedsSpeedsExport(exportText("true"), ball));
  CHECK(ball.IsBallMill());
  // A ball nose takes half the diameter as its corner radius: 0.25/2 = 0.125.
  CHECK(ball.GetCornerRadius() == doctest::Approx(0.125));

  // A fraction is cut off and not rounded, so 18000.9 gives 18000, and a number written as a
  // string is read too.
  for (const char* rpm : {"18000.9", "\"18000\""}) {
    CTool t;
    REQUIRE(importFeedsSpeedsExport(exportText("false", rpm), t));
    CHECK(t.GetRpm() == 18000);
  }
  // The unit text is compared exactly: "Inches" gives an inch tool, while these texts, including
  // the lower-case "inches", give a metric one.
  for (const char* units : {"\"inches\"", "\"mm\"", "\"Millimeters\""}) {
    CTool t;
    REQUIRE(importFeedsSpeedsExport(exportText("false", "18000", units), t));
    CHECK(t.IsMetric());
  }
}

TEST_CASE("Texts that are not an importable export leave the tool alone") {
  // In order: ballnose as a number, another version, a version in different case, units that are
  // no string, three speeds that are too large or negative, an export without its numbers, JSON
  // that is no object, and text that is no JSON. 3000000000 is refused because it exceeds the
  // largest 32-bit int, 2147483647.
  const std::string refused[] = {
      exportText("1"),
      exportText("false", "18000", "\"Inches\"", "\"GWizard FeedsSpeedsExport 1.2\""),
      exportText("false", "18000", "\"Inches\"", "\"gwizard FeedsSpeedsExport 1.1\""),
      exportText("false", "18000", "25"),
      exportText("false", "1e300"),
      exportText("false", "-5"),
      exportText("false", "3000000000"),
      "{\"apiVersion\": \"GWizard FeedsSpeedsExport 1.1\", \"units\": \"Inches\"}",
      "42",
      "[1, 2]",
      "plain words",
      "",
  };
  for (const std::string& text : refused) {
    CAPTURE(text);
    CTool tool;
    // A copy from before the import, so the comparison does not depend on the default values of a
    // tool.
    const CTool before = tool;
    CHECK_FALSE(importFeedsSpeedsExport(text, tool));
    CHECK(tool.GetRpm() == before.GetRpm());
    CHECK(tool.GetDiameter() == before.GetDiameter());
    CHECK(tool.IsMetric() == before.IsMetric());
  }
}

TEST_CASE("The export is read from the system clipboard") {
  REQUIRE(wxTheClipboard->Open());
  // The clipboard takes ownership of the data object, so it is not deleted here. It is closed
  // again before the import, which has to open it itself.
  wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(exportText("true"))));
  wxTheClipboard->Close();
  CTool tool;
  CHECK(pasteFeedsSpeedsExport(tool));
  CHECK(tool.IsBallMill());

  REQUIRE(wxTheClipboard->Open());
  wxTheClipboard->SetData(new wxTextDataObject("not an export"));
  wxTheClipboard->Close();
  CTool other;
  // The clipboard route refuses foreign text just as the direct import does.
  CHECK_FALSE(pasteFeedsSpeedsExport(other));
}

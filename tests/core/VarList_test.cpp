/*
 * Checks the typed variable lists and the console lines that work on them. The three standard
 * lists are shared by the whole program and reached through VarLists() or their own globals;
 * ExecVarLine looks a name up in them, converts the text to the variable's type and returns the
 * lines to print. An undeclared name is fatal in Get and Put, but an unknown name typed as a
 * console line just comes back as text.
 */
#include "core/VarList.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using vesk_test::ErrorCapture;
using vesk_test::ReportedFatal;

TEST(VarList, StandardListsExistInOrderWithTheirDefaults) {
  ASSERT_EQ(VarLists().size(), 3u);
  EXPECT_EQ(VarLists()[0]->Name(), "sp");
  EXPECT_EQ(VarLists()[1]->Name(), "ie");
  EXPECT_EQ(VarLists()[2]->Name(), "ini");
  // The comparison covers the held type as well as the value, so int32_t{0} and 0.0f are not
  // interchangeable in these checks.
  EXPECT_EQ(gIniVars->Get("sound"), TVarValue(int32_t{-1}));
  EXPECT_EQ(gIniVars->Get("win.caption"), TVarValue(std::string("Vesk Saga")));
  EXPECT_EQ(gIniVars->Get("path.data"), TVarValue(std::string()));
  EXPECT_EQ(gIniVars->Get("autoSaveIni"), TVarValue(int32_t{0}));
  EXPECT_EQ(gIeVars->Get("maxlag"), TVarValue(int32_t{1000}));
  EXPECT_EQ(gIeVars->Get("con.h"), TVarValue(0.0f));
  EXPECT_EQ(gIeVars->Get("i_local"), TVarValue(std::string("rus")));
  D3DVECTOR up = gSpVars->GetVector("cam.Up");
  EXPECT_EQ(up.z, 1.0f);
  // A vector is stored as separate variables for its components, so "cam.from.y" is a name of its
  // own while "cam.from" is not.
  EXPECT_TRUE(gSpVars->Exists("cam.from.y"));
  EXPECT_FALSE(gSpVars->Exists("cam.from"));
}

TEST(VarList, NamesIgnoreCaseFirstDeclarationWinsAndPutKeepsTheGivenType) {
  TVarList list("test");
  list.Declare("Alpha", VT_INTEGER);
  list.Put("ALPHA", 7);
  list.Declare("alpha", VT_TEXT);  // ignored
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.Get("alpha"), TVarValue(int32_t{7}));
  list.Put("alpha", std::string("text"));  // no conversion in the list itself
  EXPECT_EQ(VarTypeOf(list.Get("Alpha")), VT_TEXT);
  list.Declare("beta", VT_SINGLE);
  list.Declare("Aardvark", VT_SINGLE);
  // Names come out sorted whatever the order of declaration, and keep the spelling of their first
  // Declare: "Alpha", not the "ALPHA" used by Put.
  EXPECT_EQ(list.NameAt(0), "Aardvark");
  EXPECT_EQ(list.NameAt(1), "Alpha");
  EXPECT_EQ(list.NameAt(2), "beta");
  EXPECT_EQ(gIniVars->Get("WIN.CAPTION"), TVarValue(std::string("Vesk Saga")));
}

TEST(VarList, UndeclaredNamesAreFatal) {
  ErrorCapture capture;
  TVarValue value = int32_t{5};
  EXPECT_THROW(gIniVars->Get("nosuch", value), ReportedFatal);
  // The failed Get has still written to its output: the 5 is gone and the variant holds its first
  // alternative.
  EXPECT_EQ(value.index(), 0u);
  EXPECT_EQ(capture.LastMessage(), "Failed TVarList.Get()\nVariable not found: nosuch");
  EXPECT_THROW(gIniVars->Put("nosuch", 1), ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "Failed TVarList.Put()\nVariable not found: nosuch");
}

// Console lines restore what they change, so the standard lists stay clean.
class VarLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TVarList* list : VarLists())
      for (size_t i = 0; i < list->Count(); ++i) saved_.push_back({list, list->NameAt(i), list->ValueAt(i)});
  }
  void TearDown() override {
    // Put stores a value without converting it, so this brings back the type along with the value.
    for (const Saved& s : saved_) s.list->Put(s.name, s.value);
  }

 private:
  struct Saved {
    TVarList* list;
    std::string name;
    TVarValue value;
  };
  std::vector<Saved> saved_;
};

TEST_F(VarLineTest, SetsConvertsAndReports) {
  struct Case {
    std::string line;
    std::vector<std::string> output;
  };
  // The cases run in order on the same lists. 99999999999 is above the int32_t maximum of
  // 2147483647 and 1e50 is above the largest float, about 3.4e38, so both overflow. "cam.from = 3"
  // fails because a single number cannot fill a vector.
  const Case cases[] = {
      {"fps = 1", {"fps = 1"}},
      {"  maxlag=250  ", {"maxlag=250"}},
      {"maxlag = abc", {"maxlag = abc", "ERROR: Ivalid numeric input"}},
      {"maxlag = 99999999999", {"maxlag = 99999999999", "ERROR: Variant type overflow"}},
      {"sensitivity = 1e50", {"sensitivity = 1e50", "ERROR: Variant type overflow"}},
      {"foo = 3", {"unknown variable name: foo"}},
      {"cam.from = 3", {"ERROR: cam.from = 3"}},
      {"cam.to = v(1 2 x)", {"cam.to = v(1 2 x)", "ERROR: Ivalid numeric input"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ExecVarLine(c.line), c.output) << c.line;
  EXPECT_EQ(gIeVars->Get("fps"), TVarValue(int32_t{1}));
  // Still 250 from the second case: the two bad maxlag lines after it changed nothing.
  EXPECT_EQ(gIeVars->Get("maxlag"), TVarValue(int32_t{250}));

  ExecVarLine("path.data = \"my data/\"");
  EXPECT_EQ(gIniVars->GetText("path.data"), "my data/");
  ExecVarLine("win.caption = Two Words");
  EXPECT_EQ(gIniVars->GetText("win.caption"), "Two Words");
  ExecVarLine("sensitivity = 0.25");
  EXPECT_EQ(gIeVars->Get("sensitivity"), TVarValue(0.25f));
  // A leading $ marks hexadecimal, so $10 is 16.
  ExecVarLine("sound = $10");
  EXPECT_EQ(gIniVars->GetInt("sound"), 16);
}

TEST_F(VarLineTest, VectorsAreSetAndShown) {
  EXPECT_EQ(ExecVarLine("cam.from = v(1 2.5 -3)"), std::vector<std::string>{"cam.from = v(1 2.5 -3)"});
  D3DVECTOR from = gSpVars->GetVector("cam.from");
  EXPECT_EQ(from.x, 1.0f);
  EXPECT_EQ(from.y, 2.5f);
  EXPECT_EQ(from.z, -3.0f);
  // A bare name prints the value instead of setting it. Whole components gain a decimal here,
  // although the echo of the assignment above repeats the text as typed.
  EXPECT_EQ(ExecVarLine("cam.from"), std::vector<std::string>{"cam.from=v(1.0 2.5 -3.0)"});
  EXPECT_EQ(ExecVarLine("maxlag"), std::vector<std::string>{"maxlag=1000"});
}

TEST_F(VarLineTest, VectorValueForAPlainVariableIsFatal) {
  ErrorCapture capture;
  // The vector is written component by component under name.x, name.y and name.z, so the first Put
  // asks for "maxlag.x", which is not declared.
  EXPECT_THROW(ExecVarLine("maxlag = v(1 2 3)"), ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "Failed TVarList.Put()\nVariable not found: maxlag.x");
}

TEST_F(VarLineTest, StarListsMatchingVariablesInListAndNameOrder) {
  std::vector<std::string> out = ExecVarLine("cam.f*");
  EXPECT_EQ(out, (std::vector<std::string>{"cam.f* ...", "  cam.fov=0", "  cam.from.x=0", "  cam.from.y=0",
                                           "  cam.from.z=0"}));
  std::vector<std::string> all = ExecVarLine("*");
  // Starts at 1 for the header line that repeats the mask.
  size_t total = 1;
  for (TVarList* list : VarLists()) total += list->Count();
  EXPECT_EQ(all.size(), total);
  EXPECT_EQ(all[0], "* ...");
  EXPECT_EQ(all[1], "  cam.angle=0");  // "sp" comes first, sorted ignoring case
}

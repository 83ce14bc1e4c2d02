#include <doctest/doctest.h>

#include <vector>

#include "camlib/Undo.h"

namespace {

// A record that puts a saved value back, as the edit records do.
class RestoreValue : public undo::tvUndo {
public:
  RestoreValue(int& target, int saved, bool* destroyed)
      : m_target(target), m_saved(saved), m_destroyed(destroyed) {}
  ~RestoreValue() override { *m_destroyed = true; }
  double GetValue() const override { return 0.0; }
  std::wstring GetName() const override { return m_name; }
  void SetName(std::wstring name) override { m_name = std::move(name); }
  bool CanUndo() const override { return true; }
  bool Undo() override {
    if (m_saved < 0) return false;  // nothing sensible to restore
    m_target = m_saved;
    return true;
  }
  bool CanRedo() const override { return false; }

private:
  int& m_target;
  int m_saved;
  bool* m_destroyed;
  std::wstring m_name;
};

}  // namespace

TEST_CASE("undo records work through the base and die with their last owner") {
  int value = 7;
  bool destroyed = false;
  {
    std::shared_ptr<undo::tvUndo> record = std::make_shared<RestoreValue>(value, 3, &destroyed);
    std::vector<std::shared_ptr<undo::tvUndo>> stack{record};
    record->SetName(L"Rotate \u00e9");
    CHECK(stack.back()->GetName() == L"Rotate \u00e9");
    CHECK(stack.back()->CanUndo());
    CHECK_FALSE(stack.back()->CanRedo());
    CHECK(stack.back()->GetValue() == 0.0);
    CHECK(stack.back()->Undo());
    CHECK(value == 3);
    stack.pop_back();
    CHECK_FALSE(destroyed);  // still shared by `record`
  }
  CHECK(destroyed);  // destroyed through the base pointer

  bool destroyed2 = false;
  auto failing = std::make_shared<RestoreValue>(value, -1, &destroyed2);
  CHECK_FALSE(failing->Undo());
  CHECK(value == 3);  // a failed undo leaves the state as it was
}

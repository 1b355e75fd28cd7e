// The dialog engine: dialog files under the data folder's "Dialogs/".
#pragma once

#include <string>

class TGameDialog {
 public:
  void SetDialogDir(const std::string& folder) { dialogDir_ = folder; }
  const std::string& DialogDir() const { return dialogDir_; }

 private:
  std::string dialogDir_;
};

extern TGameDialog* gGameDialog;

#pragma once

#include <string>

namespace camflash {

// What the name dialog's presenter asks of a window toolkit.
class NameSettingView {
  public:
    virtual ~NameSettingView() = default;

    // Shows string `stringId` of the string table in control `controlId` (the presenter's
    // kIdCaption for the window's title).
    virtual void SetText(int controlId, int stringId) = 0;
    // The text of a name field, UTF-8.
    virtual void SetName(int fieldId, const std::string& utf8) = 0;
    virtual std::string Name(int fieldId) const = 0;
    // A message box owned by the dialog: the string, no icon, one OK button.
    virtual void ShowMessage(int stringId) = 0;
};

}  // namespace camflash

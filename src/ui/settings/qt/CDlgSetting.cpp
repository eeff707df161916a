/*
 * Builds the Qt window of the name dialog and passes its clicks to the presenter, which calls back
 * through the view methods to set texts, read fields and show messages. The widgets are found by
 * their template ids in controls_, which the constructor fills before the presenter first calls
 * the view. exec() fills in the texts and names before the dialog shows.
 */
#include "ui/settings/qt/CDlgSetting.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "res/DialogTemplates.h"
#include "res/qt/AppMessageBox.h"
#include "res/qt/TemplateLayout.h"
#include "res/qt/UiText.h"

namespace camflash {

CDlgSetting::CDlgSetting(CaptureVideo* device, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      presenter_(*this, device) {
    setObjectName(QStringLiteral("CDlgSetting"));
    auto* layout = new TemplateLayout(this, *FindDialogTemplate(kTemplateNameSetting));
    auto* uvcLabel = new QLabel(this);
    auto* uacLabel = new QLabel(this);
    uvcName_ = new QLineEdit(this);
    uacName_ = new QLineEdit(this);
    // Each field is named by its label for screen readers.
    uvcLabel->setBuddy(uvcName_);
    uacLabel->setBuddy(uacName_);
    auto* setUvc = new QPushButton(this);
    auto* setUac = new QPushButton(this);
    auto* query = new QPushButton(this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->hide();
    // Enter in a name field then clicks the query button; it neither writes a name nor closes the
    // dialog.
    query->setDefault(true);

    controls_ = {{kIdUvcLabel, uvcLabel}, {kIdUacLabel, uacLabel}, {kIdUvcName, uvcName_},
                 {kIdUacName, uacName_},  {kIdSetUvc, setUvc},     {kIdSetUac, setUac},
                 {kIdQuery, query},       {kIdCancel, cancel}};
    // The same id becomes the widget's object name and its key in the template layout, so a widget
    // left out of controls_ would get neither.
    for (const auto& [id, widget] : controls_) {
        widget->setObjectName(QString::number(id));
        layout->Add(id, widget);
    }
    connect(setUvc, &QPushButton::clicked, this, [this] { OnSetName(kIdSetUvc); });
    connect(setUac, &QPushButton::clicked, this, [this] { OnSetName(kIdSetUac); });
    connect(query, &QPushButton::clicked, this, &CDlgSetting::OnQuery);
    connect(cancel, &QPushButton::clicked, this, &CDlgSetting::reject);
}

bool CDlgSetting::OnInitDialog() {
    return presenter_.OnInitDialog();
}

// The presenter fills the dialog only once, so calling OnInitDialog before exec() does no harm.
int CDlgSetting::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CDlgSetting::OnQuery() {
    presenter_.OnQuery();
}

void CDlgSetting::OnSetName(int buttonId) {
    presenter_.OnSetName(buttonId);
}

// The type of the control decides what its text means. For label 1030 the text also becomes the
// description of Set button 1033, and for 1031 that of 1034. The caption's id 0 is no widget, so
// it is dealt with first.
void CDlgSetting::SetText(int controlId, int stringId) {
    const QString text = UiText(stringId);
    if (controlId == NameSettingPresenter::kIdCaption) {
        setWindowTitle(text);
    } else if (auto* label = qobject_cast<QLabel*>(Control(controlId))) {
        label->setText(text);
        // The two "Set" buttons differ only by their row; the row's label tells them apart.
        const int button = controlId == kIdUvcLabel ? kIdSetUvc : kIdSetUac;
        if (QWidget* set = Control(button)) {
            set->setAccessibleDescription(text);
        }
    } else if (auto* button = qobject_cast<QPushButton*>(Control(controlId))) {
        button->setText(text);
    }
}

void CDlgSetting::SetName(int fieldId, const std::string& utf8) {
    if (auto* field = qobject_cast<QLineEdit*>(Control(fieldId))) {
        field->setText(QString::fromStdString(utf8));
    }
}

// The text goes out as UTF-8, the encoding in which the presenter checks and sends names. An id
// that is no line edit gives an empty string.
std::string CDlgSetting::Name(int fieldId) const {
    const auto* field = qobject_cast<const QLineEdit*>(Control(fieldId));
    return field == nullptr ? std::string() : field->text().toStdString();
}

void CDlgSetting::ShowMessage(int stringId) {
    ShowAppMessageBox(this, UiText(stringId), QMessageBox::NoIcon, QMessageBox::Ok);
}

QWidget* CDlgSetting::Control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// QDialog::accept is not called, as it would close the dialog; reject still closes it.
void CDlgSetting::accept() {
    presenter_.OnOk();
}

}  // namespace camflash

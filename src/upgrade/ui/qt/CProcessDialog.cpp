#include "upgrade/ui/qt/CProcessDialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimerEvent>
#include <thread>

#include "res/DialogTemplates.h"
#include "res/StringTable.h"
#include "res/qt/TemplateLayout.h"
#include "res/qt/UiText.h"
#include "upgrade/ui/qt/ProcessDialogSink.h"

namespace camflash {

int CProcessDialog::timerPeriodMs = kProgressTimerMs;

CProcessDialog::CProcessDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("CProcessDialog"));
    auto* layout = new TemplateLayout(this, *FindDialogTemplate(kTemplateProgress));
    progress_ = new QProgressBar(this);
    progress_->setTextVisible(false);
    statusLine_ = new QLabel(this);
    statusLine_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    statusLine_->setWordWrap(true);
    close_ = new QPushButton(this);
    close_->setEnabled(false);
    // An auto-default button that has the focus takes Enter as a click, which would end the run
    // with the cancel result. Turned off, Enter goes on to keyPressEvent and ends it with OK.
    close_->setAutoDefault(false);

    controls_ = {{kIdProgress, progress_}, {kIdStatusLine, statusLine_}, {kIdClose, close_}};
    progress_->setObjectName(QString::number(kIdProgress));
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    close_->setObjectName(QString::number(kIdClose));
    for (const auto& [id, widget] : controls_) {
        layout->Add(id, widget);
    }
    connect(close_, &QPushButton::clicked, this, [this] { presenter_.OnClose(); });
}

CProcessDialog::~CProcessDialog() {
    presenter_.OnDestroy();
}

bool CProcessDialog::OnInitDialog() {
    if (initialised_) {
        return true;
    }
    initialised_ = true;
    setWindowIcon(icon);
    progress_->setAccessibleName(UiText(kStringProgressName));
    progress_->setRange(0, 100);
    presenter_.UpgradeMode = UpgradeMode;
    presenter_.pacedUpload = pacedUpload;
    presenter_.filePath = filePath.toStdString();
    presenter_.device = device;
    presenter_.image = image;
    presenter_.imageName = imageName;
    presenter_.timerPeriodMs = timerPeriodMs;
    presenter_.record = std::move(record);
    return presenter_.OnInitDialog(std::make_shared<ProcessDialogSink>(this),
                                   std::this_thread::get_id());
}

int CProcessDialog::exec() {
    // The worker starts before the event loop does: its first report stays queued until
    // QDialog::exec() processes events.
    OnInitDialog();
    return QDialog::exec();
}

void CProcessDialog::WindowProc(uint32_t message, uint32_t wParam) {
    presenter_.WindowProc(message, wParam);
}

void CProcessDialog::OnTimer(int id) {
    presenter_.OnTimer(id);
}

void CProcessDialog::timerEvent(QTimerEvent* event) {
    // Qt chooses its own timer ids, so the tick is matched by qtTimer_ and passed on under the
    // presenter's id.
    if (event->timerId() == qtTimer_) {
        OnTimer(kProgressTimerId);
        return;
    }
    QDialog::timerEvent(event);
}

void CProcessDialog::SetText(int controlId, int stringId) {
    const QString text = UiText(stringId);
    switch (controlId) {
        case ProcessDialogPresenter::kIdCaption:
            setWindowTitle(text);
            break;
        case kIdClose:
            close_->setText(text);
            break;
        case kIdStatusLine:
            statusLine_->setText(text);
            break;
        default:
            break;
    }
}

void CProcessDialog::SetBarPosition(int position) {
    progress_->setValue(position);
}

void CProcessDialog::EnableClose(bool enabled) {
    close_->setEnabled(enabled);
}

void CProcessDialog::StartTimer(int timerId, int periodMs) {
    // A second start is ignored while a timer runs; overwriting qtTimer_ would lose the id needed
    // to kill the first one.
    if (timerId == kProgressTimerId && qtTimer_ == 0) {
        qtTimer_ = startTimer(periodMs);
    }
}

void CProcessDialog::StopTimer(int timerId) {
    if (timerId == kProgressTimerId && qtTimer_ != 0) {
        killTimer(qtTimer_);
        qtTimer_ = 0;
    }
}

void CProcessDialog::EndWindow(int result) {
    // Calls done() and not reject(): the override below asks the presenter, which would call
    // EndWindow again without end. The presenter's kResultCancel (2) becomes Rejected (0), and
    // kResultOk (1) becomes Accepted (1).
    done(result == ProcessDialogPresenter::kResultOk ? QDialog::Accepted : QDialog::Rejected);
}

QWidget* CProcessDialog::Control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void CProcessDialog::reject() {
    // Escape is swallowed below; what comes here is a close request of the window system.
    presenter_.OnCancel();
}

void CProcessDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        // QDialog would turn Escape into reject(), which closes the window once Close is enabled,
        // so the key stops here.
        case Qt::Key_Escape:
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The default command ends the run at any time, also while the worker runs.
            presenter_.OnOk();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

}  // namespace camflash

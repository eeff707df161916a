#include "upgrade/ui/qt/CProcessDialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "upgrade/ui/qt/ProcessDialogSink.h"
#include "res/qt/UiText.h"
#include "upgrade/UpgradeJob.h"
#include "upgrade/UpgradeRunner.h"

namespace camflash {

int CProcessDialog::timerPeriodMs = kProgressTimerMs;

CProcessDialog::CProcessDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      job_(std::make_shared<UpgradeJob>()) {
    setObjectName(QStringLiteral("CProcessDialog"));
    progress_ = new QProgressBar(this);
    progress_->setTextVisible(false);
    progress_->setMinimumWidth(320);
    statusLine_ = new QLabel(this);
    statusLine_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    statusLine_->setWordWrap(true);
    // Room for two lines, as the template gives the status line.
    statusLine_->setMinimumHeight(2 * statusLine_->fontMetrics().lineSpacing() + 4);
    close_ = new QPushButton(this);
    close_->setEnabled(false);
    close_->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(progress_);
    layout->addWidget(statusLine_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    controls_ = {{kIdProgress, progress_}, {kIdStatusLine, statusLine_}, {kIdClose, close_}};
    progress_->setObjectName(QString::number(kIdProgress));
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    close_->setObjectName(QString::number(kIdClose));
    connect(close_, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

CProcessDialog::~CProcessDialog() {
    job_->stopRequested.store(1);
    if (sink_) {
        sink_->Cancel();
    }
    job_->Detach();
}

bool CProcessDialog::OnInitDialog() {
    if (initialised_) {
        return true;
    }
    initialised_ = true;
    setWindowIcon(icon);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    setWindowTitle(UiText(kStringUpgradeCaption));
    close_->setText(UiText(kStringClose));

    model_.emplace(UpgradeMode, &job_->stopRequested);
    qtTimer_ = startTimer(timerPeriodMs);
    Render();

    job_->filePath = filePath.toStdString();
    job_->device = device;
    job_->UpgradeMode = UpgradeMode;
    job_->pacedUpload = pacedUpload;
    sink_ = std::make_shared<ProcessDialogSink>(this);
    job_->AttachSink(sink_, std::this_thread::get_id());
    worker_ = std::make_shared<UpgradeRunner>(job_);
    if (!worker_->started()) {
        worker_.reset();
    }
    return true;
}

int CProcessDialog::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CProcessDialog::WindowProc(uint32_t message, uint32_t wParam) {
    if (!model_) {
        return;
    }
    model_->OnMessage(message, wParam);
    Render();
}

void CProcessDialog::OnTimer(int id) {
    if (id != kProgressTimerId || !model_) {
        return;
    }
    model_->OnTimer();
    Render();
}

void CProcessDialog::timerEvent(QTimerEvent* event) {
    if (event->timerId() == qtTimer_) {
        OnTimer(kProgressTimerId);
        return;
    }
    QDialog::timerEvent(event);
}

void CProcessDialog::Render() {
    progress_->setValue(model_->position());
    const QString text = UiText(model_->statusStringId());
    if (statusLine_->text() != text) {
        statusLine_->setText(text);
    }
    close_->setEnabled(model_->closeEnabled());
    if (!model_->timerRunning() && qtTimer_ != 0) {
        killTimer(qtTimer_);
        qtTimer_ = 0;
    }
}

int32_t CProcessDialog::upgradeStatus() const {
    return model_ ? model_->upgradeStatus() : -1;
}

int32_t CProcessDialog::stopRequested() const {
    return job_->stopRequested.load();
}

QWidget* CProcessDialog::Control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void CProcessDialog::reject() {
    // No close box and Escape swallowed: only the Close button (or Enter) ends the run.
    if (close_->isEnabled()) {
        QDialog::reject();
    }
}

void CProcessDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The default command ends the run at any time, also while the worker runs.
            accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

}  // namespace camflash

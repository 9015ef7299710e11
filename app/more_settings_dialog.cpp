/*
 * Builds the 更多设置 dialog from four controls bound to a MoreSettings reference. Refresh reads the
 * typed values and records them as the shown ones. apply runs only on accept and compares each
 * control with its shown value, so a row the user left alone keeps the exact text the settings
 * hold. Changed values are written as texts through MoreSettings::Set, and that call may still
 * refuse them.
 */
#include "app/more_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <string>

#include "app/more_settings.h"
#include "collect/settings_table.h"
#include "collect/typed_value.h"

namespace tidewell::app {
namespace {

// The rate as the settings file keeps it: no trailing zeros, no exponent.
std::string rateText(double rate) {
    // Three decimals match the spin box. Example: 2.5 gives "2.500", then "2.5"; 3 gives "3.000",
    // then "3.", then "3"; 0 ends as "0".
    QString text = QString::number(rate, 'f', 3);
    while (text.endsWith(u'0')) {
        text.chop(1);
    }
    if (text.endsWith(u'.')) {
        text.chop(1);
    }
    return text.toStdString();
}

}  // namespace

MoreSettingsDialog::MoreSettingsDialog(MoreSettings& settings, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      settings_(settings) {
    setObjectName(QStringLiteral("更多设置"));
    setWindowTitle(QStringLiteral("更多设置"));
    // Window modality blocks input to the owner window only, not to the whole program.
    setWindowModality(Qt::WindowModal);

    encoding_ = new QComboBox(this);
    encoding_->setObjectName(QStringLiteral("组合框文件编码"));
    // Index 0 is UTF-8 and index 1 is GB18030; Refresh and apply both rely on this order.
    encoding_->addItem(QStringLiteral("UTF-8"), QStringLiteral("utf-8"));
    encoding_->addItem(QStringLiteral("GB18030"), QStringLiteral("gb18030"));
    encoding_->setToolTip(
        QStringLiteral("保存的文本文件的编码；未选过时跟随系统：UTF-8 系统用 UTF-8，否则 GB18030"));

    jobs_ = new QSpinBox(this);
    jobs_->setObjectName(QStringLiteral("数字框同时采集"));
    // The ranges follow the same bounds that MoreSettings::Jobs and MaxRate clamp to, so a value
    // read from the settings always fits its box.
    jobs_->setRange(1, collect::kMostJobs);
    jobs_->setToolTip(QStringLiteral("同时采集几个地址，每个地址一个连接；文件与逐个采集时相同"));

    rate_ = new QDoubleSpinBox(this);
    rate_->setObjectName(QStringLiteral("数字框每秒请求"));
    rate_->setRange(0, collect::kMostRequestRate);
    rate_->setDecimals(3);
    rate_->setSingleStep(1);
    // At the minimum, 0, the box shows this text instead of the number.
    rate_->setSpecialValueText(QStringLiteral("不限"));
    rate_->setToolTip(QStringLiteral("所有地址合计每秒最多请求几次，0 为不限；另加每页的延时"));

    recording_ = new QCheckBox(QStringLiteral("记录到采集存档（可中断后继续）"), this);
    recording_->setObjectName(QStringLiteral("复选框记录存档"));
    recording_->setToolTip(QStringLiteral(
        "把每页的回复记录到保存目录的 tidewell-archive.sqlite，停止后可从中断处继续"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("文件编码："), encoding_);
    form->addRow(QStringLiteral("同时采集："), jobs_);
    form->addRow(QStringLiteral("每秒请求："), rate_);
    form->addRow(QString(), recording_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("按钮确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("按钮取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // apply is tied to accepted, so it runs for 确定 and not for 取消 or for closing the window.
    connect(this, &QDialog::accepted, this, &MoreSettingsDialog::apply);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    Refresh();
}

void MoreSettingsDialog::Refresh() {
    // The shown values come from the typed getters, so an empty encoding shows as whatever the
    // locale gives.
    shownUtf8_ = settings_.Utf8Output();
    shownJobs_ = settings_.Jobs();
    shownRate_ = settings_.MaxRate();
    shownRecording_ = settings_.Recording();
    encoding_->setCurrentIndex(shownUtf8_ ? 0 : 1);
    jobs_->setValue(shownJobs_);
    rate_->setValue(shownRate_);
    recording_->setChecked(shownRecording_);
}

void MoreSettingsDialog::apply() {
    const bool utf8 = encoding_->currentIndex() == 0;
    // If the user never touches the combo box, no encoding text is written, and an empty one keeps
    // following the locale.
    if (utf8 != shownUtf8_) {
        settings_.Set(collect::Setting::Encoding, utf8 ? "utf-8" : "gb18030");
    }
    if (jobs_->value() != shownJobs_) {
        settings_.Set(collect::Setting::Jobs, std::to_string(jobs_->value()));
    }
    // The exact comparison works because both sides went through the same box: setValue rounds to
    // three decimals before shownRate_ is compared with what value() returns.
    if (rate_->value() != shownRate_) {
        settings_.Set(collect::Setting::MaxRate, rateText(rate_->value()));
    }
    if (recording_->isChecked() != shownRecording_) {
        settings_.Set(collect::Setting::Recording, recording_->isChecked() ? "1" : "0");
    }
}

}  // namespace tidewell::app

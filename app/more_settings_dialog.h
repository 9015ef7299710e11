#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

namespace tidewell::app {

class MoreSettings;

// 更多设置: the run's set-up beyond the window's form. It shows the values in force when it
// opens; 确定 puts the ones the user changed into the settings (the file gets them when the
// window's settings are saved), 取消 leaves them.
class MoreSettingsDialog : public QDialog {
    Q_OBJECT

  public:
    MoreSettingsDialog(MoreSettings& settings, QWidget* owner);

    // Shows the values in force now.
    void Refresh();

  private:
    void apply();

    MoreSettings& settings_;
    QComboBox* encoding_ = nullptr;
    QSpinBox* jobs_ = nullptr;
    QDoubleSpinBox* rate_ = nullptr;
    QCheckBox* recording_ = nullptr;
    // The values shown at Refresh: what the user left alone stays as the settings hold it, so
    // an encoding that follows the locale goes on following it.
    bool shownUtf8_ = false;
    int shownJobs_ = 1;
    double shownRate_ = 0;
    bool shownRecording_ = true;
};

}  // namespace tidewell::app

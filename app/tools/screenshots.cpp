// Takes the screenshots of the desktop program that scripts/screenshot asks for:
//   tidewell-screenshots OUTPUT_DIR
// Runs the real program on a temporary program folder against tidewell-fakeportal, and captures
// the X screen (ImageMagick's import) or, without it, the window itself:
//   main-window.png       the window as it first opens
//   main-enlarged.png     the window maximised (or, without a window manager, as large as the
//                         screen's available area)
//   preview-dialog.png    the text dialog of a preview (right press on 开始采集)
//   main-after-preview.png the window after the preview, the page in the display box
//   explanation.png       the explanation text (图片疑点说明)
//   input-dialog.png      the text dialog asking for a text, with a long prompt and the tool row
//   paste-question.png    the question of 按钮粘贴 before it replaces the list (Qt's buttons in
//                         the system's language)
//   end-message.png       a short message titled with the product name, its title whole
//   more-settings.png     the dialog 更多设置 (按钮更多设置)
//   run-progress.png      a run of a 200-page thread on a slow stand-in: the bar by pages and
//                         the label with the estimated finish
//   stopped-message.png   the end message of that run, stopped with the start button
//   failed-message.png    the end message of a run whose thread cannot be fetched
//   archive-threads.png   the archive window (图片采集存档) after those runs and a full one:
//                         its threads
//   archive-comments.png  the comments of the whole archive that a search finds
//   archive-chart.png     the chart of a thread's comments by the hour, and its top areas
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/archive_window.h"
#include "app/local_text.h"
#include "app/main_window.h"
#include "app/more_settings_dialog.h"
#include "app/pictures.h"
#include "app/qt_translations.h"
#include "app/run_controller.h"
#include "app/startup.h"
#include "app/text_dialog.h"
#include "tidewell_config.h"
#include "tools/fakeportal_process.h"

namespace {

void settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

bool capture(QWidget& window, const QString& path) {
    window.raise();
    window.activateWindow();
    settle(400);
    if (!QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty() &&
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"), path}) == 0) {
        return true;
    }
    return window.grab().save(path);
}

void press(QWidget* widget, Qt::MouseButton button) {
    const QPointF centre = QRectF(widget->rect()).center();
    QMouseEvent down(QEvent::MouseButtonPress, centre, widget->mapToGlobal(centre), button, button,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, centre, widget->mapToGlobal(centre), button,
                   Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &up);
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QString output = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(output);
    tidewell::app::InstallQtTranslations(application,
                                         tidewell::app::QtTextsLocale(QLocale::system()));
    QApplication::setWindowIcon(tidewell::app::AppIcon());

    tidewell::tools::FakePortalProcess portal;
    qputenv("http_proxy", QByteArray::fromStdString(portal.proxyUrl()));
    qunsetenv("no_proxy");

    QTemporaryDir folder;
    tidewell::app::Program program(tidewell::app::toLocal(folder.path()));
    tidewell::app::MainWindow& window = program.window();
    window.show();
    bool ok = capture(window, output + QStringLiteral("/main-window.png"));
    const QRect startPlace = window.geometry();
    window.showMaximized();
    settle(600);
    // Without a window manager nothing maximises the window.
    const QRect available = window.screen()->availableGeometry();
    if (window.width() < available.width() * 9 / 10) {
        window.setGeometry(available);
    }
    ok = capture(window, output + QStringLiteral("/main-enlarged.png")) && ok;
    window.showNormal();
    window.setGeometry(startPlace);

    const QString news = QStringLiteral("http://" TIDEWELL_NEWS_HOST);
    window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框列表"))
        ->setPlainText(news + QStringLiteral("/gn/seven-comments.html\n") + news +
                       QStringLiteral("/comment/skin/default.html?channel=gj&newsid=slash-title"));
    window.findChild<QLineEdit*>(QStringLiteral("编辑框保存目录"))
        ->setText(folder.path() + QStringLiteral("/输出"));
    program.dialogs().setShownHook([&](tidewell::app::TextDialogWindow& dialog) {
        ok = capture(dialog, output + QStringLiteral("/preview-dialog.png")) && ok;
        dialog.close();
    });
    press(window.startButton(), Qt::RightButton);
    ok = capture(window, output + QStringLiteral("/main-after-preview.png")) && ok;

    program.dialogs().setShownHook([&](tidewell::app::TextDialogWindow& dialog) {
        ok = capture(dialog, output + QStringLiteral("/explanation.png")) && ok;
        dialog.close();
    });
    press(window.findChild<QWidget*>(QStringLiteral("图片疑点说明")), Qt::LeftButton);

    // The dialog in input mode, with a prompt of three lines and its whole tool row.
    program.dialogs().setShownHook([&](tidewell::app::TextDialogWindow& dialog) {
        ok = capture(dialog, output + QStringLiteral("/input-dialog.png")) && ok;
        dialog.close();
    });
    tidewell::app::TextDialogOptions input;
    input.prompt = QStringLiteral(
        "请把要采集的新闻地址或评论地址逐行粘贴到下面的文本框中，每行一个地址，"
        "空行会被跳过；也可以用下方的“内容”按钮导入文本文件里的地址，"
        "或者用“文件名”按钮导入文件的路径。确认无误后按“确定”。");
    input.title = QStringLiteral("输入地址列表");
    input.importButtons = 3;
    QString result;
    program.dialogs().TextDialog(news + QStringLiteral("/gn/seven-comments.html"), input, &result);

    // The paste button's question, in a real message box.
    QGuiApplication::clipboard()->setText(news + QStringLiteral("/gn/seven-comments.html"));
    auto* paste = window.findChild<QPushButton*>(QStringLiteral("按钮粘贴"));
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr) {
            ok = false;
            return;
        }
        ok = capture(*box, output + QStringLiteral("/paste-question.png")) && ok;
        box->close();
    });
    paste->click();

    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr) {
            ok = false;
            return;
        }
        ok = capture(*box, output + QStringLiteral("/end-message.png")) && ok;
        box->close();
    });
    program.shell().messageBox(QStringLiteral("采集完成！"), 0, QStringLiteral("Brenvik·Tidewell"));

    press(window.findChild<QWidget*>(QStringLiteral("按钮更多设置")), Qt::LeftButton);
    if (QWidget* more = program.moreSettingsDialog()) {
        ok = capture(*more, output + QStringLiteral("/more-settings.png")) && ok;
        more->close();
    } else {
        ok = false;
    }

    // Runs against a slow stand-in: each page of gen-20000-1 takes 300 ms, and the thread
    // gen-300-9 answers every request with 404.
    tidewell::tools::FakePortalProcess slow(
        {"--fault", "latency=300@gen-20000-1", "--fault", "status=404@gen-300-9"});
    qputenv("http_proxy", QByteArray::fromStdString(slow.proxyUrl()));
    window.findChild<QLineEdit*>(QStringLiteral("编辑框页延时秒"))->setText(QStringLiteral("0"));
    auto endMessage = [&](const QString& name) {
        // The end message is modal; it is captured once it shows.
        auto look = std::make_shared<std::function<void()>>();
        *look = [&, name, look] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr) {
                QTimer::singleShot(100, *look);
                return;
            }
            ok = capture(*box, output + u'/' + name) && ok;
            box->close();
        };
        QTimer::singleShot(100, *look);
    };
    auto* list = window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框列表"));
    list->setPlainText(news +
                       QStringLiteral("/comment/skin/default.html?channel=gn&newsid=gen-20000-1"));
    QEventLoop ended;
    QObject::connect(&program.runs(), &tidewell::app::RunController::finished, &ended,
                     &QEventLoop::quit);
    window.startButton()->click();
    QElapsedTimer running;
    running.start();
    while (!window.progressLabel()->text().contains(QStringLiteral("预计")) ||
           window.progressBar()->value() < 8) {
        if (running.elapsed() > 60000) {
            ok = false;
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    ok = capture(window, output + QStringLiteral("/run-progress.png")) && ok;
    endMessage(QStringLiteral("stopped-message.png"));
    window.startButton()->click();
    ended.exec();

    list->setPlainText(news +
                       QStringLiteral("/comment/skin/default.html?channel=gn&newsid=gen-300-9"));
    endMessage(QStringLiteral("failed-message.png"));
    window.startButton()->click();
    ended.exec();

    // A whole thread, so that the archive holds one finished, one stopped and one failed.
    list->setPlainText(news +
                       QStringLiteral("/comment/skin/default.html?channel=gn&newsid=gen-500-3"));
    {
        auto look = std::make_shared<std::function<void()>>();
        *look = [look] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                box->close();
                return;
            }
            QTimer::singleShot(100, *look);
        };
        QTimer::singleShot(100, *look);
    }
    window.startButton()->click();
    ended.exec();

    press(window.findChild<QWidget*>(QStringLiteral("图片采集存档")), Qt::LeftButton);
    tidewell::app::ArchiveWindow* archive = program.archiveWindow();
    auto waitFor = [&](auto signal) {
        QEventLoop shown;
        QObject::connect(archive, signal, &shown, &QEventLoop::quit);
        QTimer::singleShot(60000, &shown, &QEventLoop::quit);
        shown.exec();
    };
    if (archive == nullptr) {
        ok = false;
    } else {
        waitFor(&tidewell::app::ArchiveWindow::commentsShown);
        ok = capture(*archive, output + QStringLiteral("/archive-threads.png")) && ok;
        auto* tabs = archive->findChild<QTabWidget*>(QStringLiteral("标签页"));
        tabs->setCurrentIndex(1);
        archive->findChild<QComboBox*>(QStringLiteral("组合搜索范围"))->setCurrentIndex(1);
        waitFor(&tidewell::app::ArchiveWindow::commentsShown);
        archive->findChild<QLineEdit*>(QStringLiteral("编辑搜索"))
            ->setText(QStringLiteral("天气预报"));
        waitFor(&tidewell::app::ArchiveWindow::commentsShown);
        ok = capture(*archive, output + QStringLiteral("/archive-comments.png")) && ok;
        tabs->setCurrentIndex(2);
        settle(300);
        ok = capture(*archive, output + QStringLiteral("/archive-chart.png")) && ok;
        archive->hide();
    }

    // Leave the settings file of the temporary folder alone: the window is not closed.
    window.hide();
    std::printf("%s\n", ok ? "screenshots written" : "some screenshots failed");
    return ok ? 0 : 1;
}

/*
 * Tests that Qt's own texts, such as standard buttons and dialog labels, follow the locale chosen
 * by QtTextsLocale and are loaded by InstallQtTranslations. A data-driven test maps each system
 * locale to the locale expected for Qt's texts. A second test shows that a folder without
 * translation files makes installation fail and leaves the English text in place. A third installs
 * the translations for the system locale and checks the Chinese words.
 */
#include "app/qt_translations.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace tidewell::app;

class QtTranslationsTest : public QObject {
    Q_OBJECT

  private slots:
    void localeOfQtTexts_data();
    void localeOfQtTexts();
    void folderWithoutTranslationsKeepsEnglish();
    void chineseStandardButtonsAndDialogs();
};

// Each row pairs a system locale with the name QtTextsLocale should return: "C" and "POSIX" name
// no language, so they expect zh_CN, while real locales such as de_DE come back unchanged.
void QtTranslationsTest::localeOfQtTexts_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("texts");
    QTest::newRow("not set") << "C"
                             << "zh_CN";
    QTest::newRow("POSIX") << "POSIX"
                           << "zh_CN";
    QTest::newRow("Chinese") << "zh_CN"
                             << "zh_CN";
    QTest::newRow("Taiwan") << "zh_TW"
                            << "zh_TW";
    QTest::newRow("German") << "de_DE"
                            << "de_DE";
    QTest::newRow("English") << "en_US"
                             << "en_US";
}

void QtTranslationsTest::localeOfQtTexts() {
    QFETCH(QString, system);
    QFETCH(QString, texts);
    QCOMPARE(QtTextsLocale(QLocale(system)).name(), texts);
}

void QtTranslationsTest::folderWithoutTranslationsKeepsEnglish() {
    QTemporaryDir empty;
    // The install returns false when the folder holds no files, so the box below still shows Qt's
    // built-in "&Yes".
    QVERIFY(!InstallQtTranslations(*qApp, QLocale(QStringLiteral("zh_CN")), empty.path()));
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Yes"));
}

void QtTranslationsTest::chineseStandardButtonsAndDialogs() {
    // The test runs under LANG=C.UTF-8: no locale set, so Qt speaks Chinese.
    QVERIFY(InstallQtTranslations(*qApp, QtTextsLocale(QLocale::system())));
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok |
                           QMessageBox::Cancel);
    for (auto [button, word] :
         {std::pair{QMessageBox::Yes, "是"}, std::pair{QMessageBox::No, "否"},
          std::pair{QMessageBox::Ok, "确定"}, std::pair{QMessageBox::Cancel, "取消"}}) {
        const QString text = box.button(button)->text();
        // The test uses contains, so extra characters around the word in the translated label
        // still pass.
        QVERIFY2(text.contains(QString::fromUtf8(word)), qPrintable(text));
    }
    // The folder chooser and the edit boxes' menus.
    QVERIFY(QCoreApplication::translate("QFileDialog", "Look in:") != QStringLiteral("Look in:"));
    QVERIFY(QCoreApplication::translate("QWidgetTextControl", "&Undo") != QStringLiteral("&Undo"));
}

QTEST_MAIN(QtTranslationsTest)
#include "qt_translations_test.moc"

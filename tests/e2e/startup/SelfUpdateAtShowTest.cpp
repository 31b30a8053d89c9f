// The updater replacing itself from the show handler of the real window: what the show does when
// MAJ holds nothing newer, and how it ends when it does.
#include "ShownWindow.h"
#include "StartupFolder.h"

#include "DateTime.h"
#include "Files.h"
#include "MessageForm.h"
#include "ServiceHosts.h"
#include "Windows1252.h"

#include <QPushButton>
#include <QTextEdit>
#include <QtTest/QTest>

#include <filesystem>
#include <functional>
#include <optional>

using namespace halvio;
using namespace halvio::test;

namespace {

const DateTime kProgramTime{2021, 6, 15, 10, 20, 30};
// A program of this workstation's system and processor, as a new updater must be: this test's own
// file, with bytes after its end (which the loader ignores).
const std::string kNewUpdater = platform::readWholeFile("/proc/self/exe") + "\nthe newer updater\n";
// Stands in for the copy tool: notes where and how it was started.
const std::string kCopyTool = "#!/bin/sh\n{ pwd; echo \"$*\"; } > started.tmp; mv started.tmp started\n";

class SelfUpdateAtShow : public ShownWindow {
protected:
    SelfUpdateAtShow() {
        platform::writeWholeFile(folder.programFile(), "the running updater");
        EXPECT_TRUE(platform::setLastWriteTime(folder.programFile(), kProgramTime));
        folder.addMajRow("COPIE", "2021.01.01 00:00:00 ", kCopyTool);
    }

    StartupFolder folder{mainServer()};
};

struct NothingNewerCase {
    const char* name;
    std::optional<const char*> updaterDates; // no MAJ_KLISO row without one
};

void PrintTo(const NothingNewerCase& c, std::ostream* os) {
    *os << c.name;
}

class SelfUpdateNothingNewer : public SelfUpdateAtShow,
                               public ::testing::WithParamInterface<NothingNewerCase> {};

} // namespace

TEST_P(SelfUpdateNothingNewer, TheShowGoesOnAsIfNoUpdaterWereStored) {
    if (GetParam().updaterDates)
        folder.addMajRow("MAJ_KLISO", *GetParam().updaterDates, kNewUpdater);
    ASSERT_NO_FATAL_FAILURE(showWindow(folder));

    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"Tentative de connection à votre serveur", folder.databaseName(),
                                        "Connecté.", "Compte:VX1042    ",
                                        "Enregistré à :Clinique du Vieux-Port" + std::string(38, ' ')}));
    EXPECT_TRUE(countdownStarted);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(unexpectedDialogs.empty()) << unexpectedDialogs.front();
    EXPECT_FALSE(platform::fileExists(folder.file("Maj_kliso.new")));
    EXPECT_FALSE(platform::fileExists(folder.file("copie.exe")));
    EXPECT_TRUE(folder.setupHasColumn("ESCOMPTE"));
    EXPECT_TRUE(crashMessages.empty()) << crashMessages.front();
}

INSTANTIATE_TEST_SUITE_P(Rows, SelfUpdateNothingNewer,
                         ::testing::Values(NothingNewerCase{"DatedAsTheProgramFile", "2021.06.15 10:20:30 "},
                                           NothingNewerCase{"OneSecondOlder", "2021.06.15 10:20:29 "},
                                           NothingNewerCase{"NoUpdaterRow", std::nullopt}),
                         [](const ::testing::TestParamInfo<NothingNewerCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SelfUpdateAtShow, AnUpdaterOneSecondNewerReplacesThisOneEvenWhenTheUserCancels) {
    folder.addMajRow("MAJ_KLISO", "2021.06.15 10:20:31 ", kNewUpdater);
    QString title;
    QString message;
    bool okFocused = false;
    answerDialog = [&](QWidget* dialog) {
        auto* notice = qobject_cast<Tmessageform*>(dialog);
        ASSERT_NE(notice, nullptr) << dialog->objectName().toStdString();
        title = notice->windowTitle();
        message = notice->Memo1->toPlainText();
        okFocused = notice->ok->hasFocus();
        EXPECT_FALSE(platform::fileExists(folder.file("Maj_kliso.new")))
            << "written before the user answered";
        QTest::keyClick(notice->focusWidget(), Qt::Key_Escape);
    };
    ASSERT_NO_FATAL_FAILURE(showWindow(folder));

    EXPECT_EQ(title.toStdString(), std::string(hosts::kVendorShortName) + "  Information!");
    EXPECT_TRUE(message.contains(
        "Il existe une version plus récente du programme de mise à jour!\nIl sera rechargé!."))
        << message.toStdString();
    EXPECT_TRUE(okFocused);
    ASSERT_NE(findMessageForm(), nullptr);
    EXPECT_EQ(findMessageForm()->modeResult(), 3) << "Escape did not answer Esc-Annuler";

    // The show ended at the check: no column check, no summary, no countdown, and the window closed.
    EXPECT_EQ(logLines(), (std::vector<std::string>{"Tentative de connection à votre serveur",
                                                    folder.databaseName(), "Connecté."}));
    EXPECT_FALSE(countdownStarted);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(folder.setupHasColumn("ESCOMPTE"));
    EXPECT_EQ(clientMajCaption(), "");
    EXPECT_FALSE(form->model.IB.isOpen());

    EXPECT_EQ(platform::readWholeFile(folder.file("Maj_kliso.new")), kNewUpdater);
    EXPECT_EQ(DateTimeText(platform::lastWriteTime(folder.file("Maj_kliso.new"))), "2021.06.15 10:20:31");
    EXPECT_EQ(platform::readWholeFile(folder.file("copie.exe")), kCopyTool);
    ASSERT_TRUE(QTest::qWaitFor([&] { return platform::fileExists(folder.file("started")); }, 20000))
        << "the copy tool was not started";
    EXPECT_EQ(platform::readWholeFile(folder.file("started")),
              folder.path() + "\nmaj_kliso.new maj_kliso.exe\n");
    EXPECT_EQ(platform::readWholeFile(folder.programFile()), "the running updater");
    EXPECT_TRUE(crashMessages.empty()) << crashMessages.front();
}

TEST_F(SelfUpdateAtShow, AnUnreadableDateIsReportedAfterTheNewFileWithoutTheCopyTool) {
    // Greater than the program file's text, but there is no 31 June.
    folder.addMajRow("MAJ_KLISO", "2021.06.31 10:20:31 ", kNewUpdater);
    bool noticeShown = false;
    answerDialog = [&](QWidget* dialog) {
        noticeShown = qobject_cast<Tmessageform*>(dialog) != nullptr;
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
    };
    ASSERT_NO_FATAL_FAILURE(showWindow(folder));

    EXPECT_TRUE(noticeShown);
    ASSERT_EQ(crashMessages.size(), 1u);
    EXPECT_NE(crashMessages[0].find("2021.06.31 10:20:31"), std::string::npos) << crashMessages[0];
    EXPECT_EQ(platform::readWholeFile(folder.file("Maj_kliso.new")), kNewUpdater);
    EXPECT_FALSE(platform::fileExists(folder.file("copie.exe")));

    // The run ends as a failed run does: nothing more can start, and the window closes by itself.
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(startEnabled());
    EXPECT_FALSE(countdownStarted);
    EXPECT_TRUE(closeTimerStarted);
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{
                  "Tentative de connection à votre serveur", folder.databaseName(), "Connecté.",
                  "Mise à jour interrompue par une erreur inattendue. Fermeture dans 10 secondes."}));
    EXPECT_FALSE(folder.setupHasColumn("ESCOMPTE"));
    EXPECT_EQ(clientMajCaption(), "");
}

TEST_F(SelfUpdateAtShow, ACopyToolThatCannotStartLeavesThisUpdaterRunningToTheCountdown) {
    folder.execute({"delete from maj where nom = 'COPIE'"});
    folder.addMajRow("COPIE", "2021.01.01 00:00:00 ", "neither a program nor a script");
    folder.addMajRow("MAJ_KLISO", "2021.06.15 10:20:31 ", kNewUpdater);
    std::vector<std::string> titles;
    std::vector<QString> messages;
    std::function<void(QWidget*)> answer = [&](QWidget* dialog) {
        auto* notice = qobject_cast<Tmessageform*>(dialog);
        ASSERT_NE(notice, nullptr) << dialog->objectName().toStdString();
        titles.push_back(notice->windowTitle().toStdString());
        messages.push_back(notice->Memo1->toPlainText());
        answerDialog = answer;
        QTest::keyClick(notice->focusWidget() ? notice->focusWidget() : notice, Qt::Key_Return);
    };
    answerDialog = answer;
    ASSERT_NO_FATAL_FAILURE(showWindow(folder));

    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].contains("Il sera rechargé")) << messages[0].toStdString();
    EXPECT_EQ(titles[1], std::string(hosts::kVendorShortName) + "  Attention!");
    EXPECT_TRUE(
        messages[1].contains("Le programme de mise à jour n'a pas pu être remplacé : l'outil de copie "
                             "ne démarre pas.\nLa mise à jour continue avec la version actuelle."))
        << messages[1].toStdString();

    // The show went on past the check, as with no newer updater, and the run counts down.
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{
                  "Tentative de connection à votre serveur", folder.databaseName(), "Connecté.",
                  "Remplacement du programme de mise à jour impossible : copie.exe n'a pas pu être démarré.",
                  "Compte:VX1042    ", "Enregistré à :Clinique du Vieux-Port" + std::string(38, ' ')}));
    EXPECT_TRUE(countdownStarted);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->model.IB.isOpen());
    EXPECT_TRUE(folder.setupHasColumn("ESCOMPTE"));
    EXPECT_FALSE(platform::fileExists(folder.file("Maj_kliso.new")));
    EXPECT_EQ(folder.queryValue("select count(*) from maj where nom = 'MAJ_KLISO'"), "0")
        << "the next start would try again";
    EXPECT_EQ(platform::readWholeFile(folder.programFile()), "the running updater");
    EXPECT_TRUE(unexpectedDialogs.empty()) << unexpectedDialogs.front();
    EXPECT_TRUE(crashMessages.empty()) << crashMessages.front();
}

namespace {

// A newer MAJ_KLISO row that cannot become the updater. Each case must leave the start going on to
// the countdown with the running updater, the row gone (or every later start would stop on it) and
// nothing but a notice that closes by itself after the start's own message, if that came first.
struct KeptUpdaterCase {
    const char* name;
    std::string content;
    bool newUpdaterIsAFolder; // Maj_kliso.new cannot be written
    bool announced;           // the start's message "Il sera rechargé" comes first
    const char* logged;       // the reason, after "Remplacement du programme de mise à jour impossible : "
    const char* cause;        // in the notice
};

void PrintTo(const KeptUpdaterCase& c, std::ostream* os) {
    *os << c.name;
}

class SelfUpdateKept : public SelfUpdateAtShow, public ::testing::WithParamInterface<KeptUpdaterCase> {};

} // namespace

TEST_P(SelfUpdateKept, TheStartGoesOnWithThisUpdaterAndTheNextStartHasNothingToRetry) {
    const KeptUpdaterCase& c = GetParam();
    folder.addMajRow("MAJ_KLISO", "2021.06.15 10:20:31 ", c.content);
    if (c.newUpdaterIsAFolder)
        std::filesystem::create_directories(folder.file("Maj_kliso.new") + "/x");
    std::vector<QString> messages;
    std::function<void(QWidget*)> answer = [&](QWidget* dialog) {
        auto* notice = qobject_cast<Tmessageform*>(dialog);
        ASSERT_NE(notice, nullptr) << dialog->objectName().toStdString();
        messages.push_back(notice->Memo1->toPlainText());
        answerDialog = answer;
        QTest::keyClick(notice->focusWidget() ? notice->focusWidget() : notice, Qt::Key_Return);
    };
    answerDialog = answer;
    ASSERT_NO_FATAL_FAILURE(showWindow(folder));

    ASSERT_EQ(messages.size(), c.announced ? 2u : 1u);
    if (c.announced) {
        EXPECT_TRUE(messages[0].contains("Il sera rechargé")) << messages[0].toStdString();
    }
    const std::string notice = std::string("Le programme de mise à jour n'a pas pu être remplacé : ") +
                               c.cause + ".\nLa mise à jour continue avec la version actuelle.";
    EXPECT_TRUE(messages.back().contains(QString::fromStdString(notice))) << messages.back().toStdString();
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(
        lines[3].rfind(std::string("Remplacement du programme de mise à jour impossible : ") + c.logged, 0),
        0u)
        << lines[3];
    EXPECT_EQ(lines[4], "Compte:VX1042    ");
    EXPECT_TRUE(countdownStarted);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->model.IB.isOpen());
    EXPECT_FALSE(platform::fileExists(folder.file("Maj_kliso.new")));
    EXPECT_FALSE(platform::fileExists(folder.file("copie.exe")));
    EXPECT_EQ(folder.queryValue("select count(*) from maj where nom = 'MAJ_KLISO'"), "0")
        << "the next start would try again";
    EXPECT_EQ(platform::readWholeFile(folder.programFile()), "the running updater");
    EXPECT_TRUE(unexpectedDialogs.empty()) << unexpectedDialogs.front();
    EXPECT_TRUE(crashMessages.empty()) << crashMessages.front();
}

INSTANTIATE_TEST_SUITE_P(
    SelfUpdateAtShow, SelfUpdateKept,
    ::testing::Values(KeptUpdaterCase{"TwentyThreeBytesOfText", "Mise a jour du 12 mai\r\n", false, false,
                                      "la nouvelle version n'a que 23 octets",
                                      "la nouvelle version n'est pas un programme de ce poste"},
                      KeptUpdaterCase{"Empty", "", false, false, "la nouvelle version n'a que 0 octets",
                                      "la nouvelle version n'est pas un programme de ce poste"},
                      KeptUpdaterCase{"CutShort", kNewUpdater.substr(0, kNewUpdater.size() / 2), false, false,
                                      "la nouvelle version est refusée : le programme est incomplet",
                                      "la nouvelle version n'est pas un programme de ce poste"},
                      KeptUpdaterCase{"NewUpdaterFileNotWritable", kNewUpdater, true, true,
                                      "Maj_kliso.new n'a pas pu être écrit (",
                                      "Maj_kliso.new n'a pas pu être écrit"}),
    [](const ::testing::TestParamInfo<KeptUpdaterCase>& info) { return std::string(info.param.name); });

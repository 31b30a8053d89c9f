// What the creation of the real window takes from kliso.ini and from the workstation's proxy, and
// the window of a program folder without kliso.ini.
#include "AppTestSupport.h"

#include "FirebirdFixtures.h"
#include "SpeedButton.h"
#include "Windows1252.h"
#include "ftp.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

using namespace halvio;
using namespace halvio::test;

namespace {

// The fixture holds noProxy for the whole test, so no proxy is set while a window is created, as
// in the "no proxy" case below; folder is the temporary program folder whose kliso.ini the tests
// write.
class ProgramStart : public ::testing::Test {
protected:
    // The window takes kliso.ini from the folder of the program path it is given, so this path
    // points into the fixture's folder.
    std::string programFile() const { return folder.file("maj_kliso.exe"); }

    ProxyVariables noProxy;
    TempFolder folder;
};

TEST_F(ProgramStart, NamesBothDatabasesFromKlisoIni) {
    // When ini is nullopt, no kliso.ini is written at all; clinic and fax are the connection names
    // the window is expected to give its two databases.
    struct Case {
        const char* what;
        std::optional<std::string> ini; // nullopt: no kliso.ini at all
        std::string clinic;
        std::string fax;
    };
    // A server joins the path with a colon ("srv" and "c:\clinique\kliso.ib" give
    // "srv:c:\clinique\kliso.ib"); an empty or missing server leaves the path alone; the fax name
    // replaces every lower-case "kliso.ib" with "fax.ib". Keys match in any case, "SERVEUR =" is
    // no key, and the first line of a key wins.
    const Case cases[] = {
        {"no kliso.ini keeps the built-in names", std::nullopt, "localhost:kliso.ib", "localhost:fax.ib"},
        {"server and path", "SERVEUR=srv\r\nDATABASE=c:\\clinique\\kliso.ib\r\n",
         "srv:c:\\clinique\\kliso.ib", "srv:c:\\clinique\\fax.ib"},
        {"empty server: a local path", "SERVEUR=\r\nDATABASE=d:\\data\\kliso.ib\r\n", "d:\\data\\kliso.ib",
         "d:\\data\\fax.ib"},
        {"missing server: a local path", "DATABASE=d:\\data\\kliso.ib\r\n", "d:\\data\\kliso.ib",
         "d:\\data\\fax.ib"},
        {"upper-case KLISO.IB is not replaced", "SERVEUR=srv\r\nDATABASE=C:\\CLINIQUE\\KLISO.IB\r\n",
         "srv:C:\\CLINIQUE\\KLISO.IB", "srv:C:\\CLINIQUE\\KLISO.IB"},
        {"kliso.ib twice, both replaced", "DATABASE=/srv/kliso.ib/kliso.ib\r\n", "/srv/kliso.ib/kliso.ib",
         "/srv/fax.ib/fax.ib"},
        {"keys in lower case, lines ended by CR", "serveur=srv\rdatabase=/data/kliso.ib\r",
         "srv:/data/kliso.ib", "srv:/data/fax.ib"},
        {"a blank before = counts for no key", "SERVEUR =srv\nDATABASE =/a/kliso.ib\nDATABASE=/b/kliso.ib\n",
         "/b/kliso.ib", "/b/fax.ib"},
        {"a blank after = stays in the value", "SERVEUR= srv\r\nDATABASE= /data/kliso.ib \r\n",
         " srv: /data/kliso.ib ", " srv: /data/fax.ib "},
        {"the first line of a key wins", "DATABASE=/a/kliso.ib\r\nDATABASE=/b/kliso.ib\r\n", "/a/kliso.ib",
         "/a/fax.ib"},
        {"neither key: both names empty", "beta=O\r\n", "", ""},
        {"Windows-1252 bytes stay bytes",
         "DATABASE=/donn\xE9"
         "es/kliso.ib\r\n",
         "/donn\xE9"
         "es/kliso.ib",
         "/donn\xE9"
         "es/fax.ib"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folder, so the kliso.ini of one case cannot reach the next.
        TempFolder programFolder;
        if (c.ini)
            writeBytes(programFolder.file("kliso.ini"), *c.ini);
        TFtpform form(programFolder.file("maj_kliso.exe"));
        EXPECT_EQ(form.model.IB.connectionName(), c.clinic);
        EXPECT_EQ(form.model.ibfax.connectionName(), c.fax);
        // CheckBox2 is ticked after creation whatever kliso.ini holds, even with no beta line.
        EXPECT_TRUE(form.layout.CheckBox2->isChecked());
    }
}

TEST_F(ProgramStart, OnlyBetaEqualToCapitalOTicksTheDirectConnection) {
    // CheckBox2 starts ticked; unticked by hand, only the creation handler can tick it again.
    const std::pair<const char*, bool> cases[] = {
        {"beta=O\r\n", true},   {"BETA=O\r\n", true},
        {"beta=N\r\n", false},  {"beta=o\r\n", false},
        {"beta= O\r\n", false}, {"beta=O \r\n", false},
        {"beta=\r\n", false},   {"beta=N\r\nbeta=O\r\n", false},
    };
    for (const auto& [ini, ticks] : cases) {
        SCOPED_TRACE(ini);
        writeBytes(folder.file("kliso.ini"), ini);
        TFtpform form(programFile());
        EXPECT_TRUE(form.layout.CheckBox2->isChecked()) << "no value clears it at start";
        // The constructor's tick would hide what the creation handler decides, so the box is
        // unticked first and FormCreate is run again.
        form.layout.CheckBox2->setChecked(false);
        form.FormCreate();
        EXPECT_EQ(form.layout.CheckBox2->isChecked(), ticks);
    }
}

TEST_F(ProgramStart, HandsTheWorkstationProxyToHttp) {
    // The expected host and port are those that HTTP is given; reportedPortText is nullptr when no
    // "Port du proxy incorrect" line is expected in the log.
    struct Case {
        const char* what;
        std::map<std::string, std::string> variables;
        std::string server;
        int port;
        const char* reportedPortText; // the port text named by the log line, if any
    };
    // "proxy:8080      (main)" is read only through its first 10 port characters, "8080      ",
    // which gives 8080. "80 (main)" is no number, so the port is 0 and the text is logged. Without
    // an http entry, the list "https=sec.proxy:443;ftp=ft" is split at its colon into host
    // "https=sec.proxy" and port text "443;ftp=ft".
    const Case cases[] = {
        {"no proxy", {}, "", 0, nullptr},
        {"one proxy", {{"http_proxy", "proxy.local:8080"}}, "proxy.local", 8080, nullptr},
        {"the http entry of several",
         {{"http_proxy", "http://web.proxy:3128/"}, {"https_proxy", "sec.proxy:3129"}},
         "web.proxy",
         3128,
         nullptr},
        {"a proxy without port is no proxy", {{"http_proxy", "web.proxy"}}, "", 0, nullptr},
        {"port text cut to 10 characters",
         {{"http_proxy", "proxy:8080      (main)"}},
         "proxy",
         8080,
         nullptr},
        {"port text that is no number", {{"http_proxy", "proxy:80 (main)"}}, "proxy", 0, "'80 (main)'"},
        {"no http entry: the whole list is split",
         {{"https_proxy", "sec.proxy:443"}, {"ftp_proxy", "ft"}},
         "https=sec.proxy",
         0,
         "'443;ftp=ft'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder programFolder;
        const ProxyVariables proxy(c.variables);
        // The catcher is held in an optional so that it can be reset right after the window is
        // built, once its reports have been copied; only dialogs raised during creation are
        // caught.
        std::optional<ReportDialogCatcher> catcher(std::in_place);
        TFtpform form(programFolder.file("maj_kliso.exe"));
        const auto reports = catcher->reports;
        const auto otherDialogs = catcher->otherDialogs;
        catcher.reset();

        EXPECT_EQ(form.HTTP.proxyHost(), c.server);
        EXPECT_EQ(form.HTTP.proxyPort(), c.port);
        EXPECT_TRUE(otherDialogs.empty());
        // A port that is no number is no unexpected error: the clinic reads the cause in French.
        EXPECT_TRUE(reports.empty());
        // No crash report log file is written for a bad port.
        EXPECT_FALSE(readBytesIfAny(form.crashReport.logFile()));
        const std::vector<QString> memo = logLines(form);
        const auto line = std::find_if(memo.begin(), memo.end(), [](const QString& l) {
            return l.startsWith("Port du proxy incorrect");
        });
        if (!c.reportedPortText) {
            EXPECT_EQ(line, memo.end()) << line->toStdString();
            continue;
        }
        ASSERT_NE(line, memo.end());
        EXPECT_EQ(line->toStdString(),
                  std::string("Port du proxy incorrect : ") + c.reportedPortText +
                      " n'est pas un numéro de port correct. Vérifier le réglage du proxy de ce poste.");
        // The window stays ready after a bad port: Button1 still reads "Démarrer" and Timer3 is
        // not started.
        EXPECT_EQ(form.layout.Button1->text(), "Démarrer");
        EXPECT_FALSE(form.Timer3.isActive()) << "the run goes on";
    }
}

TEST_F(ProgramStart, ForcesThePointAsDecimalMark) {
    // The workstation's default locale is kept and restored at the end; French Canada is set first
    // because its decimal mark is a comma.
    const QLocale workstation;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::Canada));
    ASSERT_EQ(QLocale().decimalPoint(), ",");
    {
        TFtpform form(programFile());
        EXPECT_EQ(QLocale().decimalPoint(), ".");
        EXPECT_EQ(QLocale().toString(1234.5, 'f', 1), "1234.5");
    }
    QLocale::setDefault(workstation);
}

TEST_F(ProgramStart, WithoutKlisoIniTheWindowOpensAndStaysUnconnected) {
    // With no kliso.ini, showing the window tries the built-in "localhost:kliso.ib". The test
    // waits up to 60 seconds for the give-up line, then checks that the window is still open but
    // unconnected.
    TFtpform form(programFile());
    std::vector<std::string> reports;
    // The dialog is replaced so that any crash report is collected instead of shown.
    form.crashReport.showDialog = [&](const std::string& message, const std::string&) {
        reports.push_back(message);
    };
    form.show();
    const QString givingUp = "Echec lors de la connection à votre serveur";
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !logLines(form).empty() && logLines(form).back() == givingUp; }, 60000));

    const std::vector<QString> lines = logLines(form);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Tentative de connection à votre serveur");
    EXPECT_EQ(lines[1], "localhost:kliso.ib");
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.layout.Button1->isEnabled());
    EXPECT_FALSE(form.Timer1.isActive());
    EXPECT_EQ(form.layout.clientmaj->text(), "") << "no internal name is shown";
    EXPECT_TRUE(reports.empty());
}

} // namespace

/*
 * Tests reading kliso.ini: looking up a key over lines from splitLines, building the clinic and
 * fax connection strings and the beta tick from them, reading the file, and rewriting its beta
 * line. The lookup and settings cases take text through splitLines and touch no file. Each file
 * case uses a fresh temporary folder. The rewrite cases check the bytes written. They also check
 * that a missing file, a folder in its place or a read-only file is left as it was without an
 * exception. Finally, the file must be swapped whole, so a reader that opened it earlier still
 * sees the old bytes and the file's mode is kept.
 */
#include "KlisoIni.h"

#include "Files.h"
#include "SystemError.h"
#include "TextLines.h"

#include <QTemporaryDir>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace halvio;

namespace {

// path is declared after dir, so it is built from the folder's path once the folder exists; the
// file itself is not created here.
struct TempIni {
    QTemporaryDir dir;
    std::string path = dir.path().toStdString() + "/kliso.ini";
};

} // namespace

TEST(KlisoIniLookup, FollowsTheLookupRules) {
    struct Case {
        const char* what;
        std::string text;
        const char* key;
        const char* value;
    };
    // The key is matched whole against the text before the first =, without regard to case, and
    // the value is kept byte for byte; the first matching line wins, and a missing key gives an
    // empty value.
    const Case cases[] = {
        {"plain", "SERVEUR=srv\r\nDATABASE=c:\\clinique\\kliso.ib\r\n", "DATABASE", "c:\\clinique\\kliso.ib"},
        {"key in lower case in the file", "serveur=srv\r\n", "SERVEUR", "srv"},
        {"key asked in another case", "BETA=O\r\n", "beta", "O"},
        {"blank before = counts for no key", "SERVEUR =x\r\n", "SERVEUR", ""},
        {"blank before = is part of the name", "SERVEUR =x\r\n", "SERVEUR ", "x"},
        {"blank after = stays", "SERVEUR= srv \r\n", "SERVEUR", " srv "},
        {"first counting line wins", "DATABASE=a\r\nDATABASE=b\r\n", "DATABASE", "a"},
        {"an earlier line for another key does not count", "DATABASEX=a\r\nDATABASE=b\r\n", "DATABASE", "b"},
        {"value is everything after the first =", "DATABASE=a=b\r\n", "DATABASE", "a=b"},
        {"line without = is ignored", "DATABASE\r\nDATABASE=b\r\n", "DATABASE", "b"},
        {"missing key", "SERVEUR=srv\r\n", "DATABASE", ""},
        {"empty value", "SERVEUR=\r\nSERVEUR=srv\r\n", "SERVEUR", ""},
        {"section lines are plain lines", "[base]\r\nSERVEUR=srv\r\n", "SERVEUR", "srv"},
        {"CR only", "SERVEUR=srv\rDATABASE=d:\\data\\kliso.ib\r", "DATABASE", "d:\\data\\kliso.ib"},
        {"LF only", "SERVEUR=srv\nDATABASE=d:\\data\\kliso.ib", "SERVEUR", "srv"},
        {"no line break in the value", "SERVEUR=srv\n", "SERVEUR", "srv"},
        {"Windows-1252 bytes kept", "DATABASE=c:\\cliniqu\xE9\\kliso.ib\r\n", "DATABASE",
         "c:\\cliniqu\xE9\\kliso.ib"},
    };
    // c.what names the failing case in the message.
    for (const Case& c : cases)
        EXPECT_EQ(iniValue(splitLines(c.text), c.key), c.value) << c.what;
}

TEST(KlisoIniLookup, NamesTheDatabasesAndTicksBeta) {
    struct Case {
        const char* what;
        std::string text;
        const char* clinic;
        const char* fax;
        bool ticks;
    };
    // The clinic string is server, colon, database, e.g. "srv" + ":" + "c:\clinique\kliso.ib",
    // with no colon when the server is empty. The fax string replaces each lower-case "kliso.ib"
    // with "fax.ib". The beta tick needs a first beta line whose value is exactly "O".
    const Case cases[] = {
        {"server and path", "SERVEUR=srv\r\nDATABASE=c:\\clinique\\kliso.ib\r\n",
         "srv:c:\\clinique\\kliso.ib", "srv:c:\\clinique\\fax.ib", false},
        {"empty server", "SERVEUR=\r\nDATABASE=d:\\data\\kliso.ib\r\n", "d:\\data\\kliso.ib",
         "d:\\data\\fax.ib", false},
        {"no server line", "DATABASE=d:\\data\\kliso.ib\r\n", "d:\\data\\kliso.ib", "d:\\data\\fax.ib",
         false},
        {"upper-case file name is not replaced", "DATABASE=C:\\CLINIQUE\\KLISO.IB\r\n",
         "C:\\CLINIQUE\\KLISO.IB", "C:\\CLINIQUE\\KLISO.IB", false},
        {"kliso.ib twice", "SERVEUR=srv\r\nDATABASE=/kliso.ib/kliso.ib\r\n", "srv:/kliso.ib/kliso.ib",
         "srv:/fax.ib/fax.ib", false},
        {"both empty", "SERVEUR=\r\nDATABASE=\r\n", "", "", false},
        {"server alone", "SERVEUR=srv\r\n", "srv:", "srv:", false},
        {"blank in server kept", "SERVEUR=srv \r\nDATABASE=/kliso.ib\r\n", "srv :/kliso.ib", "srv :/fax.ib",
         false},
        {"beta=O ticks", "beta=O\r\n", "", "", true},
        {"BETA=O ticks", "BETA=O\r\n", "", "", true},
        {"beta=N does not tick", "beta=N\r\n", "", "", false},
        {"lower-case o does not tick", "beta=o\r\n", "", "", false},
        {"blank after O does not tick", "beta=O \r\n", "", "", false},
        {"first beta line wins", "beta=N\r\nbeta=O\r\n", "", "", false},
    };
    for (const Case& c : cases) {
        const KlisoIniSettings settings = settingsFromKlisoIni(splitLines(c.text));
        EXPECT_EQ(settings.clinicConnection, c.clinic) << c.what;
        EXPECT_EQ(settings.faxConnection, c.fax) << c.what;
        EXPECT_EQ(settings.ticksDirectConnection, c.ticks) << c.what;
    }
}

TEST(KlisoIniFile, ReadsTheLinesOrFailsWhenMissing) {
    TempIni ini;
    // Before the file exists, the read throws SystemError.
    EXPECT_THROW(readKlisoIni(ini.path), platform::SystemError);
    platform::writeWholeFile(ini.path, "SERVEUR=srv\rDATABASE=/data/kliso.ib\nbeta=O\r\n");
    // CR, LF and CR LF each end a line, and no line keeps its terminator.
    EXPECT_EQ(readKlisoIni(ini.path),
              (std::vector<std::string>{"SERVEUR=srv", "DATABASE=/data/kliso.ib", "beta=O"}));
}

TEST(KlisoIniBeta, RewritesTheFirstBetaLineOrAppendsOne) {
    struct Case {
        const char* what;
        std::string before;
        bool direct;
        std::string after;
    };
    // Only the first line named beta, in any case, becomes "beta=O" or "beta=N"; with no such line
    // one is appended, and every line of the written file ends with CR LF.
    const Case cases[] = {
        {"third line BETA=N", "SERVEUR=srv\r\nDATABASE=/kliso.ib\r\nBETA=N\r\nX=1\r\n", true,
         "SERVEUR=srv\r\nDATABASE=/kliso.ib\r\nbeta=O\r\nX=1\r\n"},
        {"no beta line", "SERVEUR=srv\r\nDATABASE=/kliso.ib\r\n", true,
         "SERVEUR=srv\r\nDATABASE=/kliso.ib\r\nbeta=O\r\n"},
        {"not ticked", "beta=O\r\n", false, "beta=N\r\n"},
        {"only the first beta line", "Beta=x\r\nbeta=y\r\n", false, "beta=N\r\nbeta=y\r\n"},
        {"blank before = is another name", "beta =N\r\n", true, "beta =N\r\nbeta=O\r\n"},
        {"betax is another name", "betax=N\r\n", true, "betax=N\r\nbeta=O\r\n"},
        {"CR and LF endings become CR LF", "SERVEUR=srv\rDATABASE=/kliso.ib\nbeta=N", true,
         "SERVEUR=srv\r\nDATABASE=/kliso.ib\r\nbeta=O\r\n"},
        {"empty file", "", false, "beta=N\r\n"},
        {"blank line kept", "A=1\r\n\r\nB=2\r\n", true, "A=1\r\n\r\nB=2\r\nbeta=O\r\n"},
    };
    for (const Case& c : cases) {
        // A fresh folder per case keeps the cases apart.
        TempIni ini;
        platform::writeWholeFile(ini.path, c.before);
        rewriteBetaFlag(ini.path, c.direct);
        EXPECT_EQ(platform::readWholeFile(ini.path), c.after) << c.what;
    }
}

TEST(KlisoIniBeta, MissingFileIsNotCreated) {
    TempIni ini;
    EXPECT_NO_THROW(rewriteBetaFlag(ini.path, true));
    EXPECT_FALSE(std::filesystem::exists(ini.path));
}

TEST(KlisoIniBeta, FolderInPlaceOfTheFileIsLeftAlone) {
    TempIni ini;
    platform::createFolder(ini.path);
    EXPECT_NO_THROW(rewriteBetaFlag(ini.path, true));
    EXPECT_TRUE(platform::folderExists(ini.path));
}

// The tests run as root here, for whom permissions do not stop a write: the rewrite runs in a
// child process that has given up root.
TEST(KlisoIniBeta, ReadOnlyFileIsLeftAsItWas) {
    TempIni ini;
    const std::string before = "SERVEUR=srv\r\nBETA=N\r\n";
    platform::writeWholeFile(ini.path, before);
    // The folder is opened to others so the child, no longer root, can still reach the file, which
    // is read-only for everyone.
    ASSERT_EQ(::chmod(ini.dir.path().toStdString().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(ini.path.c_str(), 0444), 0);

    // The child drops the group before the user, since without root setgid would fail. It exits
    // with 2 if either fails and with 0 after the rewrite; _exit skips exit handlers in the forked
    // copy.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        rewriteBetaFlag(ini.path, true);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the rewrite escaped with an error or could not drop root";
    EXPECT_EQ(platform::readWholeFile(ini.path), before);
}

// The clinic program reads kliso.ini too, and a power cut may come at any moment: the file is
// replaced whole, never truncated and written in place. A reader that opened it before the rewrite
// still reads the old file whole, the name gives the new one, its permissions stay and no
// temporary is left beside it.
TEST(KlisoIniBeta, TheFileIsReplacedWholeNeverRewrittenInPlace) {
    TempIni ini;
    const std::string before = "SERVEUR=srv\r\nDATABASE=/data/kliso.ib\r\nBETA=N\r\n";
    platform::writeWholeFile(ini.path, before);
    ASSERT_EQ(::chmod(ini.path.c_str(), 0640), 0);
    // Opened before the rewrite; had the file been rewritten in place, this descriptor would read
    // the new bytes.
    const int earlier = ::open(ini.path.c_str(), O_RDONLY);
    ASSERT_GE(earlier, 0);

    rewriteBetaFlag(ini.path, true);

    // 16 spare bytes so that longer rewritten content would show up in the read.
    std::string seen(before.size() + 16, '\0');
    const ssize_t got = ::pread(earlier, seen.data(), seen.size(), 0);
    ::close(earlier);
    ASSERT_GE(got, 0);
    seen.resize(static_cast<size_t>(got));
    EXPECT_EQ(seen, before) << "the file was rewritten in place";
    EXPECT_EQ(platform::readWholeFile(ini.path), "SERVEUR=srv\r\nDATABASE=/data/kliso.ib\r\nbeta=O\r\n");
    struct stat status {};
    ASSERT_EQ(::stat(ini.path.c_str(), &status), 0);
    // The replaced file must keep the 0640 set above.
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    std::vector<std::string> names;
    // Only kliso.ini may remain, with no temporary file beside it.
    for (const auto& entry : std::filesystem::directory_iterator(ini.dir.path().toStdString()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"kliso.ini"});
}

// A script's road through the transfer engine, headless: it downloads a file
// from Python's http.server into a string and, with a progress callback,
// into a file, prints the counts and the first bytes, and uploads text to a
// pyftpdlib server; the test compares what the servers and the files hold.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_util.h"
#include "libs/python_server.h"

namespace {

const char kScript[] = R"(
.function main maxstack=12
.line 1
    GETGLOBAL 0 "downloadfile"
    LOADK 1 "@HTTP@/data.bin"
    CALL 0 2 3
    MOVE 8 0
    MOVE 9 1
    GETGLOBAL 0 "debugprint"
    LOADK 1 "string"
    MOVE 2 9
    GETGLOBAL 3 "leftstr"
    MOVE 4 8
    LOADK 5 #8
    CALL 3 3 2
    CALL 0 4 1
.line 2
    GETGLOBAL 0 "downloadfile"
    LOADK 1 "@HTTP@/data.bin"
    NEWTABLE 2 0 1
    LOADK 3 "got.bin"
    SETTABLE 2 "file" 3
    CLOSURE 3 onprogress
    CALL 0 4 3
    MOVE 9 1
    GETGLOBAL 0 "debugprint"
    LOADK 1 "file"
    MOVE 2 9
    GETGLOBAL 3 "seencount"
    GETGLOBAL 4 "seentotal"
    CALL 0 5 1
.line 3
    GETGLOBAL 0 "uploadfile"
    LOADK 1 "@FTP@/up.txt"
    NEWTABLE 2 0 1
    LOADK 3 "uploaded by the applet"
    SETTABLE 2 "data" 3
    CALL 0 3 1
    GETGLOBAL 0 "debugprint"
    LOADK 1 "uploaded"
    CALL 0 2 1
    RETURN 0 1 0
.function onprogress params=1 maxstack=4
.line 30
    GETTABLE 1 0 "count"
    SETGLOBAL 1 "seencount"
    GETTABLE 1 0 "total"
    SETGLOBAL 1 "seentotal"
    RETURN 0 1 0
.end
.end
)";

using TransferRoadTest = e2e::E2eFixture;

TEST_F(TransferRoadTest, DownloadsAndUploads) {
    if (std::system("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") != 0) GTEST_SKIP() << "no pyftpdlib";
    const e2e::fs::path served = dir_ / "served", ftp = dir_ / "ftp";
    e2e::fs::create_directories(served);
    e2e::fs::create_directories(ftp);
    std::string data = "QBDATA01";
    for (int i = 0; data.size() < 300000; ++i) data += static_cast<char>(i * 7 + (i >> 8));
    e2e::WriteFile(served / "data.bin", data);
    nettest::PythonServer http({"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", served.string()});
    nettest::PythonServer ftpd({"-u", std::string(QB_SOURCE_DIR) + "/tests/libs/ftpserver.py", ftp.string()});
    ASSERT_GT(http.port(), 0) << http.firstLine();
    ASSERT_GT(ftpd.port(), 0) << ftpd.firstLine();
    std::string script = kScript;
    e2e::ReplaceAll(&script, "@HTTP@", "http://127.0.0.1:" + std::to_string(http.port()));
    e2e::ReplaceAll(&script, "@FTP@", "ftp://user:secret@127.0.0.1:" + std::to_string(ftpd.port()));
    const e2e::RunResult r = PlayScript(script);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string n = std::to_string(data.size());
    EXPECT_EQ(r.out, "string " + n + " QBDATA01\nfile " + n + " " + n + " " + n + "\nuploaded\n") << r.err;
    EXPECT_TRUE(e2e::ReadFile(dir_ / "got.bin") == data);
    EXPECT_EQ(e2e::ReadFile(ftp / "up.txt"), "uploaded by the applet");
}

}  // namespace

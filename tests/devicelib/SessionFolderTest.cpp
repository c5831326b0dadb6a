/*
 * Checks where a session's files go: the runtime folder if nobody else can enter it, otherwise a
 * per-user fallback under a base folder, otherwise nowhere, with an error saying why. The fixture
 * builds a scratch base and points the library's fallback at it. The first tests ask the folder
 * functions directly; the later ones start a CKeloTransceiver and look at where its files land or
 * what it reports.
 */
#include "DevicelibTestSupport.h"
#include "devicelib/BroadcasterMark.h"
#include "devicelib/CKeloTransceiver.h"
#include "devicelib/CShmQueue.h"
#include "devicelib/SessionNames.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A scratch folder standing in for /tmp (sticky and open to all, as /tmp is),
// plus a runtime folder, both removed afterwards.
class DevicelibSessionFolder : public ::testing::Test {
  public:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array, not a
        // pointer to a literal.
        char tmpl[] = "/tmp/devicelib-base-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_base = tmpl;
        // mkdtemp makes the folder with mode 0700; chmod opens it regardless of the umask.
        ASSERT_EQ(chmod(m_base.c_str(), 01777), 0);
        // Only named here, not made: for user 1000 it ends in "/pavix-1000".
        m_fallback = m_base + "/pavix-" + std::to_string(geteuid());
        m_runtime = m_base + "/runtime";
        ASSERT_EQ(mkdir(m_runtime.c_str(), 0700), 0);
        tessaro::SetFallbackBase(m_base);
    }
    void TearDown() override {
        // This setting outlives the fixture, so it is put back for later tests in the same
        // process.
        tessaro::SetFallbackBase("/tmp");
        std::string rm = "rm -rf '" + m_base + "'";
        ASSERT_EQ(std::system(rm.c_str()), 0);
    }
    std::string m_base, m_fallback, m_runtime;
};

TEST_F(DevicelibSessionFolder, UsesOnlyAFolderNobodyElseCanEnter) {
    struct Case {
        const char* what;
        std::function<void(DevicelibSessionFolder&)> prepare;
        const char* runtime; // "R" for the test's runtime folder
        const char* want;    // "R", "F" for the fallback, or "" for none
        const char* reason;  // part of the error when none
    } cases[] = {
        {"private runtime folder", {}, "R", "R", ""},
        {"runtime folder open to others", [](auto& t) { chmod(t.m_runtime.c_str(), 0755); }, "R",
         "F", ""},
        {"no runtime folder", {}, nullptr, "F", ""},
        {"relative runtime folder", {}, "runtime", "F", ""},
        {"fallback made before", [](auto& t) { mkdir(t.m_fallback.c_str(), 0700); }, nullptr, "F",
         ""},
        {"fallback is a link", [](auto& t) { symlink(t.m_runtime.c_str(), t.m_fallback.c_str()); },
         nullptr, "", "symbolic link"},
        {"fallback is a fifo", [](auto& t) { mkfifo(t.m_fallback.c_str(), 0600); }, nullptr, "",
         "not a folder"},
        {"fallback open to others",
         [](auto& t) {
             mkdir(t.m_fallback.c_str(), 0700);
             // The umask cuts down mkdir's mode (0777 under 022 gives 0755), so chmod sets the
             // exact 0777 the error must quote.
             chmod(t.m_fallback.c_str(), 0777);
         },
         nullptr, "", "mode 0777"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // gtest has already run SetUp once, so each round removes that folder before building a
        // new one. A link or fifo from one case then cannot reach the next.
        TearDown();
        SetUp();
        if (c.prepare)
            c.prepare(*this);
        // "R" becomes a path only now, because SetUp picks a new base each round. A null runtime
        // is still passed on as null below, not as an empty string.
        std::string runtime = c.runtime && std::string(c.runtime) == "R" ? m_runtime
                              : c.runtime                                ? c.runtime
                                                                         : "";
        std::string error;
        std::string got =
            tessaro::ChooseSessionFolder(c.runtime ? runtime.c_str() : nullptr, m_base, &error);
        std::string want = std::string(c.want) == "R"   ? m_runtime
                           : std::string(c.want) == "F" ? m_fallback
                                                        : "";
        EXPECT_EQ(got, want);
        if (want.empty()) {
            EXPECT_NE(error.find(m_fallback), std::string::npos) << error;
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
        if (want == m_fallback) {
            struct stat st;
            // lstat does not follow links, so this is the mode of the fallback itself, whether
            // made by the call or before it.
            ASSERT_EQ(lstat(m_fallback.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
    }
}

TEST_F(DevicelibSessionFolder, AnotherUsersFolderIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder away";
    ASSERT_EQ(mkdir(m_fallback.c_str(), 0700), 0);
    ASSERT_EQ(chown(m_fallback.c_str(), 12345, 12345), 0);
    std::string error;
    // The mode is already 0700, so only the owner is left to refuse.
    EXPECT_EQ(tessaro::PrivateFolderIn(m_base, &error), "");
    EXPECT_NE(error.find("belongs to user 12345"), std::string::npos) << error;
}

TEST_F(DevicelibSessionFolder, WithoutARuntimeFolderTheBroadcastLivesInTheFallback) {
    devtest::PrivateSession session;
    unsetenv("XDG_RUNTIME_DIR");
    CKeloTransceiver bc;
    devtest::DirectTarget window;
    ASSERT_TRUE(bc.Create(&window, 1)) << bc.LastError();
    EXPECT_EQ(BroadcasterMark::Path(), m_fallback + "/tessaro-broadcaster.lock");
    EXPECT_EQ(CShmQueue::MappingPath(CShmQueue::FullName(CKeloTransceiver::kBroadcasterName)),
              m_fallback + "/SHMQUEUE_KELO-88888888-8888-8888-8888-888888888888");
    EXPECT_EQ(access(BroadcasterMark::Path().c_str(), F_OK), 0);
    // The window is declared after bc and so destroyed first; Cleanup ends the broadcast while its
    // target still exists.
    bc.Cleanup();
}

TEST_F(DevicelibSessionFolder, AStartThatCannotMakeItsObjectsSaysWhy) {
    devtest::PrivateSession session;
    unsetenv("XDG_RUNTIME_DIR");
    // Planted by "another user": a link where the private folder belongs.
    ASSERT_EQ(symlink(m_runtime.c_str(), m_fallback.c_str()), 0);
    CKeloTransceiver bc;
    devtest::DirectTarget window;
    // The link leads to a private folder of this same user, so it is the link itself that is
    // refused.
    EXPECT_FALSE(bc.Create(&window, 1));
    EXPECT_NE(bc.LastError().find(m_fallback), std::string::npos) << bc.LastError();
    EXPECT_NE(bc.LastError().find("symbolic link"), std::string::npos) << bc.LastError();
    struct stat st;
    EXPECT_NE(stat((m_runtime + "/tessaro-broadcaster.lock").c_str(), &st), 0)
        << "nothing is made through the link";

    CKeloTransceiver client;
    EXPECT_FALSE(client.Create(&window, 0));
    EXPECT_FALSE(client.LastError().empty());
}

} // namespace

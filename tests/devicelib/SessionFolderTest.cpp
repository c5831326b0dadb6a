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

// Sets an environment variable for the life of the object (null unsets it).
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { m_had ? setenv(m_name, m_old.c_str(), 1) : unsetenv(m_name); }

  private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// A scratch home with its runtime folder, and a folder open to all and
// sticky as /tmp is, where anyone may plant names; all removed afterwards.
class DevicelibSessionFolder : public ::testing::Test {
  public:
    void SetUp() override {
        char tmpl[] = "/tmp/devicelib-home-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        m_home = m_root + "/home";
        m_runtime = m_root + "/runtime";
        m_shared = m_root + "/shared";
        ASSERT_EQ(mkdir(m_home.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(m_runtime.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(m_shared.c_str(), 0700), 0);
        ASSERT_EQ(chmod(m_shared.c_str(), 01777), 0);
        m_fallback = m_home + "/.cache/" + tessaro::FallbackName();
    }
    void TearDown() override {
        std::string rm = "rm -rf '" + m_root + "'";
        ASSERT_EQ(std::system(rm.c_str()), 0);
    }
    // What another user could leave in the shared folder under our names.
    void PlantInShared() {
        for (const std::string& name :
             {tessaro::FallbackName(), "pavix-" + std::to_string(geteuid())}) {
            mkdir((m_shared + "/" + name).c_str(), 0755);
            chmod((m_shared + "/" + name).c_str(), 0755);
        }
    }
    std::string m_root, m_home, m_runtime, m_shared, m_fallback;
};

TEST_F(DevicelibSessionFolder, UsesOnlyAFolderNobodyElseCanEnterOrPlant) {
    using Self = DevicelibSessionFolder;
    struct Case {
        const char* what;
        std::function<void(Self&)> prepare;
        const char* runtime; // "R" for the test's runtime folder
        const char* cache;   // XDG_CACHE_HOME: "S" for the shared folder, "C" for one in the home
        const char* home;    // "H" for the test's home
        const char* want;    // "R", "F" for the fallback, "C" for cache's, "" for none
        const char* reason;  // part of the error when none
    } cases[] = {
        {"private runtime folder", {}, "R", nullptr, "H", "R", ""},
        {"runtime folder open to others", [](Self& t) { chmod(t.m_runtime.c_str(), 0755); }, "R",
         nullptr, "H", "F", ""},
        {"no runtime folder", {}, nullptr, nullptr, "H", "F", ""},
        {"relative runtime folder", {}, "runtime", nullptr, "H", "F", ""},
        {"fallback made before", [](Self& t) { mkdir((t.m_home + "/.cache").c_str(), 0700); },
         nullptr, nullptr, "H", "F", ""},
        {"own cache folder", {}, nullptr, "C", "H", "C", ""},
        {"relative cache folder", {}, nullptr, "cache", "H", "F", ""},
        {"cache folder open to all, names planted there", [](Self& t) { t.PlantInShared(); },
         nullptr, "S", "H", "F", ""},
        {"fallback is a link",
         [](Self& t) {
             mkdir((t.m_home + "/.cache").c_str(), 0700);
             symlink(t.m_runtime.c_str(), t.m_fallback.c_str());
         },
         nullptr, nullptr, "H", "", "symbolic link"},
        {"fallback is a fifo",
         [](Self& t) {
             mkdir((t.m_home + "/.cache").c_str(), 0700);
             mkfifo(t.m_fallback.c_str(), 0600);
         },
         nullptr, nullptr, "H", "", "not a folder"},
        {"fallback open to others",
         [](Self& t) {
             mkdir((t.m_home + "/.cache").c_str(), 0700);
             mkdir(t.m_fallback.c_str(), 0700);
             chmod(t.m_fallback.c_str(), 0777);
         },
         nullptr, nullptr, "H", "", "mode 0777"},
        {"cache folder others may write into",
         [](Self& t) {
             mkdir((t.m_home + "/.cache").c_str(), 0700);
             chmod((t.m_home + "/.cache").c_str(), 0777);
         },
         nullptr, nullptr, "H", "", "lets others create names"},
        {"no home", {}, nullptr, nullptr, nullptr, "", "no home folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const std::string ownCache = m_home + "/cache";
        if (c.prepare)
            c.prepare(*this);
        auto pick = [&](const char* v, const char* key, const std::string& path) {
            return v && std::string(v) == key ? path : v ? std::string(v) : std::string();
        };
        const std::string runtime = pick(c.runtime, "R", m_runtime);
        std::string cache = pick(c.cache, "S", m_shared);
        cache = c.cache && std::string(c.cache) == "C" ? ownCache : cache;
        const std::string home = pick(c.home, "H", m_home);
        std::string error;
        const std::string got = tessaro::ChooseSessionFolder(
            c.runtime ? runtime.c_str() : nullptr, c.cache ? cache.c_str() : nullptr,
            c.home ? home.c_str() : nullptr, &error);
        const std::string want = std::string(c.want) == "R"   ? m_runtime
                                 : std::string(c.want) == "F" ? m_fallback
                                 : std::string(c.want) == "C"
                                     ? ownCache + "/" + tessaro::FallbackName()
                                     : "";
        EXPECT_EQ(got, want) << error;
        if (want.empty()) {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
        if (!want.empty() && want != m_runtime) {
            struct stat st;
            ASSERT_EQ(lstat(want.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
    }
}

TEST_F(DevicelibSessionFolder, AnotherUsersFolderIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder away";
    const std::string base = m_home + "/base";
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    const std::string folder = base + "/" + tessaro::FallbackName();
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.c_str(), 12345, 12345), 0);
    std::string error;
    EXPECT_EQ(tessaro::PrivateFolderIn(base, &error), "");
    EXPECT_NE(error.find("belongs to user 12345"), std::string::npos) << error;
}

TEST_F(DevicelibSessionFolder, WithoutAPrivateRuntimeFolderTheBroadcastLivesInTheFallback) {
    // Another user's plants in the shared folder, which the runtime folder
    // and the cache folder both name: none of them stops the broadcast.
    PlantInShared();
    ASSERT_EQ(chmod(m_runtime.c_str(), 0755), 0);
    ScopedEnv runtime("XDG_RUNTIME_DIR", m_shared.c_str());
    ScopedEnv cache("XDG_CACHE_HOME", m_shared.c_str());
    ScopedEnv home("HOME", m_home.c_str());
    devtest::DirectTarget window, clientWindow; // outlive the transceivers
    CKeloTransceiver bc;
    ASSERT_TRUE(bc.Create(&window, 1)) << bc.LastError();
    EXPECT_EQ(BroadcasterMark::Path(), m_fallback + "/tessaro-broadcaster.lock");
    EXPECT_EQ(CShmQueue::MappingPath(CShmQueue::FullName(CKeloTransceiver::kBroadcasterName)),
              m_fallback + "/SHMQUEUE_KELO-88888888-8888-8888-8888-888888888888");
    EXPECT_EQ(access(BroadcasterMark::Path().c_str(), F_OK), 0);
    // A peer of the same session finds it there.
    CKeloTransceiver client;
    EXPECT_TRUE(client.Create(&clientWindow, 0)) << client.LastError();
}

TEST_F(DevicelibSessionFolder, AStartThatCannotMakeItsObjectsSaysWhy) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv cache("XDG_CACHE_HOME", nullptr);
    ScopedEnv home("HOME", m_home.c_str());
    // A link where the private folder belongs.
    ASSERT_EQ(mkdir((m_home + "/.cache").c_str(), 0700), 0);
    ASSERT_EQ(symlink(m_runtime.c_str(), m_fallback.c_str()), 0);
    devtest::DirectTarget window;
    CKeloTransceiver bc;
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

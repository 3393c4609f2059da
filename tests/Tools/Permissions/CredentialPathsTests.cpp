#include "Tools/Permissions/CredentialPaths.hpp"

#include "Support/Files.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

namespace fs = std::filesystem;

// Which paths and patterns reach a store, by extent: a path read reaches a store it lies in, a tree read
// also one beneath it. Nothing here needs to exist.
TEST(CredentialPaths, APathOrPatternReachesTheStoresItLiesInOrOver) {
    const fs::path home = "/nonexistent-home/u";
    const CredentialPaths secrets(home, ZoriPaths("/nonexistent-agent", "/nonexistent-support"));
    struct Case {
        std::string path;
        bool asFile;
        bool asTree;
    };
    const Case paths[] = {
        {"/nonexistent-home/u/.ssh", true, true},
        {"/nonexistent-home/u/.ssh/id_rsa", true, true},
        {"/nonexistent-home/u/.SSH/id_rsa", true, true},
        {"/nonexistent-home/u/.config/gh/hosts.yml", true, true},
        {"/nonexistent-home/u/.config/gh/config.yml", true, true},
        {"/nonexistent-home/u/.config", false, true},
        {"/nonexistent-home/u", false, true},
        {"/", false, true},
        // A tree of the home may hold a secret by its shape anywhere in it.
        {"/nonexistent-home/u/.ssh-notes", false, true},
        {"/nonexistent-home/u/.zori/auth.json", true, true},
        {"/nonexistent-home/u/.zori/AGENTS.md", false, true},
        {"/nonexistent-agent/mcp_credentials.json", true, true},
        {"/nonexistent-agent/sessions", true, true},
        // What the program keeps of sessions: a secret one session read once stays in it.
        {"/nonexistent-agent/sessions/%2Fw/s-1/chat_history.jsonl", true, true},
        {"/nonexistent-agent/sessions/%2Fw/s-1/rewind/0/files/a", true, true},
        {"/nonexistent-agent/logs/kestrune.log", true, true},
        {"/nonexistent-agent/cache/whole-texts/e1.md", true, true},
        {"/nonexistent-agent/cache/rules-summaries/ab.md", false, false},
        {"/nonexistent-agent/memory/MEMORY.md", false, false},
        {"/nonexistent-support/SessionCache.store", true, true},
        {"/nonexistent-support/SessionCache.store-wal", true, true},
        {"/nonexistent-support/DeletedSessions/g/s-1/chat_history.jsonl", true, true},
        {"/nonexistent-support", true, true},
        {"/nonexistent-support/DemoWorkspace/README-demo.md", false, false},
        {"/nonexistent-home/u/.local/share/Kestrune/SessionCache.store", true, true},
        {"/nonexistent-home/u/.zori/sessions/%2Fw/s-1/chat_history.jsonl", true, true},
        {"/nonexistent-agent", false, true},
        {"/proc/4242/environ", true, true},
        {"/proc/self/task/7/mem", true, true},
        {"/proc/self/status", false, false},
        {"/proc", false, true},
        {"/usr/share/doc", false, false},
    };
    for (const auto& c : paths) {
        EXPECT_EQ(secrets.reaches(c.path, ReadExtent::path), c.asFile) << c.path;
        EXPECT_EQ(secrets.reaches(c.path, ReadExtent::tree), c.asTree) << c.path;
    }
    const Case patterns[] = {
        {"/nonexistent-home/u/.ss?/id_rsa", true, true},
        {"/nonexistent-home/u/*/id_rsa", true, true},
        {"/nonexistent-home/u/.[a-z]sh", true, true},
        {"/nonexistent-home/*", false, true},
        {"/nonexistent-home/u/.config/*/hosts.yml", true, true},
        {"/nonexistent-home/u/.c*", false, true},
        {"/nonexistent-home/u/\\*", false, false},
        {"/nonexistent-home/u/.ssh\\?", false, false},
        {"/nonexistent-home/u/src/*.c", false, false},
        {"/nonexistent-home/u/src/**/x", true, true},
        {"/proc/[0-9]*/environ", true, true},
        {"/nonexistent-support/Session*", true, true},
        {"/nonexistent-agent/sessions/*/*/chat_history.jsonl", true, true},
        {"/nonexistent-*/SessionCache.store", true, true},
        {"/usr/*/doc", false, false},
    };
    for (const auto& c : patterns) {
        EXPECT_EQ(secrets.patternReaches(c.path, ReadExtent::path), c.asFile) << c.path;
        EXPECT_EQ(secrets.patternReaches(c.path, ReadExtent::tree), c.asTree) << c.path;
    }
}

TEST(CredentialPaths, NamesShapedLikeSecretsAreKnown) {
    const std::pair<std::string_view, bool> names[] = {
        {".bash_history", true},
        {"fish_history", true},
        {".lesshst", true},
        {".histfile", true},
        {".env", true},
        {".env.local", true},
        {"prod.env", true},
        {".envrc", true},
        {"id_ed25519", true},
        {"id_rsa.pub", false},
        {"server.PEM", true},
        {"tls.key", true},
        {"store.p12", true},
        {"vault.kdbx", true},
        {"api_token.json", true},
        {"client-secret", true},
        {"Credentials", true},
        {"keys.txt", true},
        {"auth.json", true},
        {"login.keyring", true},
        {"wg0.conf", true},
        {"site.ovpn", true},
        {"terraform.tfstate", true},
        {"kubeconfig", true},
        {"rootkey.csv", true},
        {"Maildir", true},
        {"seed_phrase.txt", true},
        {"wg-quick.md", false},
        {"notes.txt", false},
        {"keyboard.md", false},
        {"tokenizer.py", false},
        {"environment.yml", false},
        {".ssh-notes", false},
        {"authors.md", false},
        {"README", false},
        {"monkey", false},
    };
    for (const auto& [name, shaped] : names)
        EXPECT_EQ(isSecretShaped(name), shaped) << name;
}

// A file shaped like a secret reaches a secret wherever it is, the workspace included; any tree of the
// home outside the workspace does too, but the workspace's own tree does not: what a search there finds is
// read for secrets by what it holds.
TEST(CredentialPaths, ShapesCountInsideTheWorkspaceAsOutsideIt) {
    const fs::path home = "/nonexistent-home/u";
    const CredentialPaths secrets(home, ZoriPaths("/nonexistent-agent", "/nonexistent-support"),
                                  home / "proj");
    const struct {
        std::string path;
        bool asFile;
        bool asTree;
    } paths[] = {
        {"/nonexistent-home/u/other/.env", true, true},
        {"/srv/site/.env.production", true, true},
        {"/nonexistent-home/u/Documents/server.key", true, true},
        {"/nonexistent-home/u/Documents", false, true},
        {"/nonexistent-home/u/proj/.env", true, false},
        {"/nonexistent-home/u/proj/certs/dev.pem", true, false},
        {"/nonexistent-home/u/proj", false, false},
        {"/nonexistent-home/u/proj/.zsh_history", true, false},
        {"/nonexistent-home/u/proj/src", false, false},
        {"/usr/share/doc", false, false},
    };
    for (const auto& c : paths) {
        EXPECT_EQ(secrets.reaches(c.path, ReadExtent::path), c.asFile) << c.path;
        EXPECT_EQ(secrets.reaches(c.path, ReadExtent::tree), c.asTree) << c.path;
    }
    const CredentialPaths homeWorkspace(home, ZoriPaths("/nonexistent-agent", "/nonexistent-support"), home);
    EXPECT_TRUE(homeWorkspace.reaches(home / ".zsh_history", ReadExtent::path)) << "a listed store";
    EXPECT_TRUE(homeWorkspace.reaches(home / "old/.env", ReadExtent::path));
}

// Secrets known by their names, in a project workspace and with the home as the workspace, where they
// lie below its ordinary folders; and what ordinary project work reads there, which is never taken for a
// secret: source and documentation named with a secret's words, templates, a workspace named like one.
TEST(CredentialPaths, SecretNamesAskInTheWorkspaceAndItsSourceDoesNot) {
    const fs::path home = "/nonexistent-home/u";
    const ZoriPaths records("/nonexistent-agent", "/nonexistent-support");
    const char* secretNames[] = {
        "Documents/passwords.kdbx",
        "Downloads/server.pem",
        "work/app/.env",
        "work/app/config/master.key",
        "Downloads/bitwarden_export_20240101120000.json",
        "Downloads/rootkey.csv",
        "keys/my-project-3f2a1b9c8d7e.json",
        "gcp/service-account-key.json",
        "clusters/admin-kubeconfig.yaml",
        "infra/terraform.tfstate",
        "infra/terraform.tfstate.backup",
        "vpn/office.ovpn",
        "vpn/wg0.conf",
        "exports/1PasswordExport-2024.1pux",
        "Documents/Passwords.csv",
        "Documents/seed-phrase.txt",
        "Documents/recovery_words.txt",
        "Maildir/cur/1700000000.M1P2.host:2,S",
        "Mail/inbox.mbox",
        "deploy/secrets/prod.yaml",
        "work/app/.env.production",
        "work/app/id_deploy",
    };
    const char* projectFiles[] = {
        "src/auth.py",
        "src/auth/login.py",
        "src/tokens.rs",
        "lib/keys.go",
        "src/secrets/mod.rs",
        "src/id_generator.py",
        "django/contrib/auth/password_validation.py",
        "HISTORY.md",
        "docs/history.rst",
        ".env.example",
        "config/.env.sample",
        "README.md",
        "Cargo.toml",
        "package.json",
        "src/mail/send.py",
        "tests/fixtures/data.json",
        "src/keyboard/layout.c",
    };
    const fs::path project = home / "work/auth-service";
    const CredentialPaths inProject(home, records, project);
    const CredentialPaths inHome(home, records, home);
    for (const char* name : secretNames) {
        EXPECT_TRUE(inHome.reaches(home / name, ReadExtent::path)) << name << " with the home as workspace";
        EXPECT_TRUE(inProject.reaches(project / name, ReadExtent::path)) << name << " in a project";
    }
    for (const char* name : projectFiles) {
        EXPECT_FALSE(inProject.reaches(project / name, ReadExtent::path)) << name;
        EXPECT_FALSE(inHome.reaches(home / "src/app" / name, ReadExtent::path)) << name;
    }
    for (const char* folder : {"", "src", "src/auth", "src/keyboard"})
        EXPECT_FALSE(inProject.reaches(project / folder, ReadExtent::tree)) << folder;
    EXPECT_TRUE(inHome.reaches(home / "Maildir", ReadExtent::tree));
    EXPECT_TRUE(inProject.reaches(project / "deploy/secrets", ReadExtent::tree));
}

// Where XDG_CONFIG_HOME and XDG_DATA_HOME move the user's stores, the stores are there too.
TEST(CredentialPaths, StoresMoveWithTheXdgFolders) {
    const fs::path home = "/nonexistent-home/u";
    testkit::ScopedEnv config("XDG_CONFIG_HOME", (home / "cfg").string());
    testkit::ScopedEnv data("XDG_DATA_HOME", "/nonexistent-data/u");
    const CredentialPaths secrets(home, ZoriPaths("/nonexistent-agent", "/nonexistent-support"), home);
    for (const char* store :
         {"/nonexistent-home/u/cfg/gh/hosts.yml", "/nonexistent-home/u/cfg/gcloud/x.json",
          "/nonexistent-home/u/cfg/rclone/rclone.conf", "/nonexistent-home/u/cfg/google-chrome",
          "/nonexistent-data/u/keyrings/login.keyring", "/nonexistent-data/u/kwalletd/x",
          "/nonexistent-home/u/.config/gh/hosts.yml"})
        EXPECT_TRUE(secrets.reaches(store, ReadExtent::path)) << store;
    EXPECT_FALSE(secrets.reaches(home / "cfg/nonexistent-app/settings.json", ReadExtent::path));
}

// The reading session's own plan, attachments and media are its working files, not its record; named
// exactly, and only its own. Whatever else its folder holds, and every other session's, is a record.
TEST(CredentialPaths, ASessionsOwnWorkingFilesAreNoRecordOfIt) {
    testkit::TempDir dir;
    const ZoriPaths records(dir / "agent", dir / "support");
    const fs::path workspace = dir / "work";
    const fs::path own = records.sessionDirectory(workspace.string(), "s-1");
    const fs::path other = records.sessionDirectory(workspace.string(), "s-2");
    fs::create_directories(own);
    writeFileAtomically(own / "chat_history.jsonl", "{}\n");
    fs::create_symlink(own / "chat_history.jsonl", own / "videos");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(own, dir / "outside/session-link");
    const CredentialPaths secrets(dir / "home", records, workspace, "s-1");
    const struct {
        fs::path path;
        bool reaches;
    } cases[] = {
        {own / "plan.md", false},
        {own / "attachments/1700000000-shot.png", false},
        {own / "images/a.png", false},
        {own / "chat_history.jsonl", true},
        {own / "PLAN.md", true},
        {own / "plan.md/../chat_history.jsonl", true},
        {own / "attachments/../summary.json", true},
        {own / "videos", true},                        // a link to the history
        {dir / "outside/session-link/plan.md", false}, // the same file, by a link
        {dir / "outside/session-link/summary.json", true},
        {other / "plan.md", true},
        {own, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(secrets.reaches(c.path, ReadExtent::path), c.reaches) << c.path;
    EXPECT_TRUE(secrets.reaches(own, ReadExtent::tree));
    EXPECT_FALSE(secrets.reaches(own / "attachments", ReadExtent::tree));
    EXPECT_FALSE(secrets.patternReaches((own / "attachments/*.png").string(), ReadExtent::path));
    EXPECT_TRUE(secrets.patternReaches((own / "*").string(), ReadExtent::path));
    EXPECT_TRUE(CredentialPaths(dir / "home", records, workspace).reaches(own / "plan.md", ReadExtent::path))
        << "no reading session, no working files";
}

// A store reached through links: the store's own real place, a link to it, and ".." after a link,
// which the kernel takes after following it.
TEST(CredentialPaths, LinksAreFollowedAsTheKernelFollowsThem) {
    testkit::TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directories(home / "proj/deep");
    fs::create_directories(dir / "real-ssh");
    fs::create_directory_symlink(dir / "real-ssh", home / ".ssh");
    fs::create_directories(home / ".docker/sub");
    fs::create_directory_symlink(home / ".docker/sub", home / "proj/docker-sub");
    fs::create_symlink("../.netrc", home / "proj/relative-link");
    const CredentialPaths secrets(home, ZoriPaths(dir / "agent", dir / "support"));
    EXPECT_TRUE(secrets.reaches(dir / "real-ssh/id_rsa", ReadExtent::path));
    EXPECT_TRUE(secrets.reaches(home / "proj/relative-link", ReadExtent::path));
    EXPECT_TRUE(secrets.reaches(home / "proj/docker-sub/../config.json", ReadExtent::path))
        << "docker-sub/.. is home/.docker, though the text reads proj/config.json";
    EXPECT_FALSE(secrets.reaches(home / "proj/deep/../config.json", ReadExtent::path));
    EXPECT_TRUE(secrets.reaches("/proc/self/cwd/../.netrc", ReadExtent::path, home / "proj"));
    EXPECT_FALSE(secrets.reaches("/proc/self/cwd/.netrc", ReadExtent::path, home / "proj"));
    EXPECT_FALSE(secrets.reaches("/proc/self/task/1/root/etc/hosts", ReadExtent::path, home / "proj"));
    // A reader not known: its own process folder could lead anywhere.
    EXPECT_TRUE(secrets.reaches("/proc/self/cwd/.netrc", ReadExtent::path));
    EXPECT_TRUE(secrets.reaches("/proc/thread-self/root/etc/hosts", ReadExtent::path));
    EXPECT_TRUE(secrets.reaches("/dev/fd/0", ReadExtent::path, home / "proj"));
}

} // namespace
} // namespace kestrune

#include "Tools/Permissions/SecretContent.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrune {
namespace {

// Made of parts so that no scanner of this repository takes the fixture itself for a secret.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts)
        text += part;
    return text;
}

const std::string keyBody = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7VJTUt9Us8cKj";
const std::string awsSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYzEXAMPLEKY";

// Each well-known form, as a file, a command or a search prints it, is found and named.
TEST(SecretContent, FindsEachWellKnownFormWhereverItStands) {
    struct Row {
        std::string form;
        std::string text;
        std::string_view kind;
    };
    const Row rows[] = {
        {"an OpenSSH key file", joined({"-----BEGIN OPENSSH ", "PRIVATE KEY-----\n", keyBody, "\n-----END"}),
         "a private key"},
        {"an RSA key in cat -n", joined({"     1\t-----BEGIN RSA ", "PRIVATE KEY-----\n     2\t", keyBody}),
         "a private key"},
        {"an encrypted PEM key", joined({"-----BEGIN ENCRYPTED ", "PRIVATE KEY-----\r\n", keyBody}),
         "a private key"},
        {"a PGP secret key", joined({"-----BEGIN PGP ", "PRIVATE KEY BLOCK-----\n\n", keyBody}),
         "a private key"},
        {"a grep hit",
         joined({"certs/dev.pem:1:-----BEGIN EC ", "PRIVATE KEY-----\ncerts/dev.pem-2-", keyBody}),
         "a private key"},
        {"AWS rootkey.csv",
         joined({"Access key ID,Secret access key\nAK", "IAQ3EGUDKKTZ4WZV7A,", awsSecret, "\n"}),
         "an AWS access key"},
        {"AWS session key in env output",
         joined({"AWS_ACCESS_KEY_ID=AS", "IAY34FZKBOKMUTVV7A\nAWS_SECRET_ACCESS_KEY=", awsSecret}),
         "an AWS access key"},
        {"a service account key",
         joined({R"({"type": "service_account", "private_)", R"(key_id": "ab12", "private_)",
                 R"(key": "-----BEGIN PRIVATE KEY-----\n)", keyBody, R"(\n"})"}),
         "a service account's private key"},
        {"a kubeconfig client key",
         joined({"users:\n- name: admin\n  user:\n    client-certificate-data: LS0t\n    client-",
                 "key-data: ", keyBody, "\n"}),
         "a Kubernetes client key"},
        {"a kubeconfig token",
         joined({"apiVersion: v1\nkind: Config\ncurrent-context: prod\nusers:\n- name: ci\n  user:\n    tok",
                 "en: eyJhbGciOiJSUzI1NiIsImtpZCI6Ij\n"}),
         "a Kubernetes token"},
        {"a GitHub token in hosts.yml",
         joined({"github.com:\n    oauth_token: gh", "o_16C7e42F292c6912E7710c838347Ae178B4a\n"}),
         "a GitHub token"},
        {"a fine-grained GitHub token", joined({"GH_TOKEN=github_", "pat_11ABCDEFG0123456789_abcdefghij"}),
         "a GitHub token"},
        {"a GitLab token", joined({"token = \"gl", "pat-xQ3b2Mn7Kp9RtY5Wz1Lc\""}), "a GitLab token"},
        {"a Slack bot token", joined({"SLACK=xo", "xb-2837461928-2837461928374-aB3dE5fG7hJ9"}),
         "a Slack token"},
        {"a Slack user token", joined({"'xo", "xp-1234567890-abcdefghij'"}), "a Slack token"},
        {"a model provider key", joined({"OPENAI_API_KEY=s", "k-proj-4fT9xQ2mB7nL1pR8sV3wY6zA"}),
         "a secret API key"},
        {"a Stripe key", joined({"stripe.api_key = \"sk", "_live_51H8xYzAbCdEfGh12345\""}),
         "a Stripe secret key"},
        {"a Google API key", joined({"key: AI", "zaSyD3x9F2kL7mN1pQ4rS8tU0vW5yZ6aB2cEf\n"}),
         "a Google API key"},
        {".netrc on one line", joined({"machine api.example.com login me pass", "word hunter22\n"}),
         "a .netrc password"},
        {".netrc over lines", joined({"machine git.example.org\n  login me\n  pass", "word s3cr3t\n"}),
         "a .netrc password"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(secretIn(row.text), std::optional(row.kind)) << row.form;
        // Deep in a long output too.
        EXPECT_EQ(secretIn(std::string(100000, 'x') + "\n" + row.text + "\n" + std::string(1000, 'y')),
                  std::optional(row.kind))
            << row.form;
    }
}

// What ordinary project work prints holds words and shapes near a secret's, and none is taken for one.
TEST(SecretContent, OrdinaryOutputHoldsNoSecret) {
    const std::string texts[] = {
        // Code that names the markers, without a key.
        joined({"const char* begin = \"-----BEGIN ", "PRIVATE KEY-----\";\nif (line == begin) return;\n"}),
        joined({"# see the PRIVATE KEY section\n"}),
        // An access key id alone, as documentation shows it.
        joined({"aws configure set aws_access_key_id AK", "IAIOSFODNN7EXAMPLE\n"}),
        joined({"\"private_", "key\": \"\"\n"}),
        joined({"users:\n  - name: x\n    tok", "en: abcdefghijklmnopqrstuvwxyz\n"}),
        joined({"task-", "sk-fixups, desk-1234567890abcdefghij\n"}),
        joined({"ghp_", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"}),
        joined({"password = input(\"Password: \")\n"}),
        joined({"The machine is fast.\nEnter the pass", "word twice.\n"}),
        "drwxr-xr-x  2 u u 4096 Jan  1 00:00 src\n-rw-r--r--  1 u u  120 Jan  1 00:00 Cargo.toml\n",
        std::string(200000, 'A'),
        "",
    };
    for (const std::string& text : texts)
        EXPECT_EQ(secretIn(text), std::nullopt) << text.substr(0, 120);
}

} // namespace
} // namespace kestrune

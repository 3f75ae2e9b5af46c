#include "platform/linux/system/HttpClient.h"

#include <gtest/gtest.h>

#include "reporting/TestServer.h"
#include "support/VelmoraTest.h"

namespace velmora {
namespace {

using platform::HttpClient;
using testing::TemporaryFolder;
using testing::TestCertificate;
using testing::TestHttpsServer;

class HttpClientTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    TestCertificate trusted = TestCertificate::makeIn(folder.path(), "trusted");
    TestHttpsServer server{trusted};

    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(server.port()) + path;
    }
};

TEST_F(HttpClientTest, PostsAndGetsOverVerifiedTls) {
    HttpClient client(trusted.certificate.string());
    server.setResponseBody("answer");

    HttpClient::Request post;
    post.method = "POST";
    post.url = url("/in");
    post.headers = {{"X-Test", "one"}, {"Content-Type", "text/plain"}};
    post.body = "payload";
    const auto posted = client.send(post);
    ASSERT_TRUE(posted) << posted.error().message;
    EXPECT_TRUE(posted->ok());
    EXPECT_EQ(posted->status, 200);
    EXPECT_EQ(posted->body, "answer");

    HttpClient::Request get;
    get.url = url("/out");
    server.setStatus(503);
    const auto got = client.send(get);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_FALSE(got->ok());
    EXPECT_EQ(got->status, 503);

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/in");
    EXPECT_EQ(seen[0].headers.at("X-Test"), "one");
    EXPECT_EQ(seen[0].body, "payload");
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].path, "/out");
}

TEST_F(HttpClientTest, AnUntrustedCertificateOrPlainHttpSendsNothing) {
    const auto stranger = TestCertificate::makeIn(folder.path(), "stranger");
    struct Row {
        const char* name;
        std::optional<std::string> caFile;
        std::string url;
    };
    for (const auto& row : {Row{"the system's CAs only", std::nullopt, url("/x")},
                            Row{"another CA", stranger.certificate.string(), url("/x")},
                            Row{"plain http", trusted.certificate.string(),
                                "http://127.0.0.1:" + std::to_string(server.port()) + "/x"}}) {
        SCOPED_TRACE(row.name);
        HttpClient::Request request;
        request.method = "POST";
        request.url = row.url;
        request.body = "secret";
        const auto response = HttpClient(row.caFile).send(request);
        ASSERT_FALSE(response);
        EXPECT_NE(response.error().message, "");
    }
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace velmora

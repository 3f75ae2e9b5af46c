#include "platform/reporting/Endpoint.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using platform::reporting::Endpoint;

TEST(Endpoint, ParsesTheKeyHostPortAndProjectAndGivesTheReportsAddress) {
    struct Row {
        const char* text;
        Endpoint parsed;
        const char* reportsUrl;
    };
    for (const auto& row : {
             Row{"https://abc123@reports.example.net/42",
                 {"abc123", "reports.example.net", std::nullopt, "42"},
                 "https://reports.example.net/api/42/reports"},
             Row{"https://k-e_y@127.0.0.1:8443/p-1",
                 {"k-e_y", "127.0.0.1", 8443, "p-1"},
                 "https://127.0.0.1:8443/api/p-1/reports"},
             Row{"https://k@[::1]:9/7", {"k", "[::1]", 9, "7"}, "https://[::1]:9/api/7/reports"},
             Row{"https://k@[fe80::1]/7",
                 {"k", "[fe80::1]", std::nullopt, "7"},
                 "https://[fe80::1]/api/7/reports"},
         }) {
        SCOPED_TRACE(row.text);
        const auto endpoint = Endpoint::parse(row.text);
        ASSERT_TRUE(endpoint);
        EXPECT_EQ(*endpoint, row.parsed);
        EXPECT_EQ(endpoint->reportsUrl(), row.reportsUrl);
    }
}

TEST(Endpoint, RefusesEverythingElse) {
    for (const char* text : {
             "",
             "http://k@host/1",          // not https
             "HTTPS://k@host/1",         // the scheme is written in lower case
             "https://host/1",           // no key
             "https://@host/1",          // empty key
             "https://k:secret@host/1",  // a password
             "https://k@host",           // no project
             "https://k@host/",          // empty project
             "https://k@host/a/1",       // a longer path
             "https://k@host/1?x=y",     // a query
             "https://k@host/1#f",       // a fragment
             "https://k@/1",             // no host
             "https://k@host:/1",        // empty port
             "https://k@host:0/1",       // port out of range
             "https://k@host:65536/1",
             "https://k@host:80x/1",
             "https://k@ho st/1",   // a space
             "https://k@[::1/1",    // an unclosed IPv6 address
             "https://k@a@host/1",  // two user parts
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Endpoint::parse(text));
    }
}

}  // namespace
}  // namespace velmora

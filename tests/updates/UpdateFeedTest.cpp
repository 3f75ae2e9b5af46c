#include "platform/updates/UpdateFeed.h"

#include <gtest/gtest.h>

#include "platform/updates/PlainText.h"

namespace velmora::platform::updates {
namespace {

constexpr const char* goodFeed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:v="urn:velmora:updates" xmlns:other="urn:example:other">
  <channel>
    <title>Velmora</title>
    <item>
      <title>Velmora 2.1</title>
      <v:version>2.1.0</v:version>
      <v:displayVersion>2.1</v:displayVersion>
      <description><![CDATA[<h2>New</h2><ul><li>Faster &amp; lighter</li><li>Fixes</li></ul>]]></description>
      <v:releaseNotesLink>https://example.org/notes/2.1.html</v:releaseNotesLink>
      <v:downloadLink>https://example.org/download/2.1</v:downloadLink>
    </item>
    <item>
      <title>Velmora 2.10</title>
      <v:version>2.10</v:version>
      <link>https://example.org/download/2.10</link>
      <other:version>99</other:version>
    </item>
    <item>
      <v:version>1.9</v:version>
      <v:downloadLink>https://example.org/download/1.9</v:downloadLink>
    </item>
  </channel>
</rss>)";

TEST(UpdateFeedTest, ReadsEveryItemWithItsFields) {
    auto feed = parseUpdateFeed(goodFeed);
    ASSERT_TRUE(feed) << feed.error().message;
    ASSERT_EQ(feed->size(), 3u);

    const auto& first = (*feed)[0];
    EXPECT_EQ(first.title, "Velmora 2.1");
    EXPECT_EQ(first.version, "2.1.0");
    EXPECT_EQ(first.displayVersion, "2.1");
    EXPECT_EQ(first.releaseNotes, "New\n\n\u2022 Faster & lighter\n\u2022 Fixes");
    ASSERT_TRUE(first.releaseNotesLink);
    EXPECT_EQ(first.releaseNotesLink->absoluteString(), "https://example.org/notes/2.1.html");
    EXPECT_EQ(first.downloadLink.absoluteString(), "https://example.org/download/2.1");

    // No display version: the version. No download link of ours: the RSS link. An element of
    // another namespace with the same local name is not ours.
    const auto& second = (*feed)[1];
    EXPECT_EQ(second.version, "2.10");
    EXPECT_EQ(second.displayVersion, "2.10");
    EXPECT_EQ(second.downloadLink.absoluteString(), "https://example.org/download/2.10");
    EXPECT_EQ(second.releaseNotes, "");
    EXPECT_FALSE(second.releaseNotesLink);

    EXPECT_EQ(newestItem(*feed)->version, "2.10");
}

TEST(UpdateFeedTest, LeavesOutItemsWithoutAUsableVersionOrHttpsDownload) {
    auto feed = parseUpdateFeed(R"(<rss version="2.0" xmlns:velmora="urn:velmora:updates"><channel>
        <item><velmora:downloadLink>https://example.org/a</velmora:downloadLink></item>
        <item><velmora:version>beta</velmora:version>
              <velmora:downloadLink>https://example.org/b</velmora:downloadLink></item>
        <item><velmora:version>3.0</velmora:version>
              <velmora:downloadLink>http://example.org/c</velmora:downloadLink></item>
        <item><velmora:version>3.1</velmora:version>
              <velmora:downloadLink>file:///usr/bin/sh</velmora:downloadLink></item>
        <item><velmora:version>2.0</velmora:version>
              <velmora:releaseNotesLink>javascript:alert(1)</velmora:releaseNotesLink>
              <velmora:downloadLink>https://example.org/d</velmora:downloadLink></item>
        <item><version>4.0</version><link>https://example.org/e</link></item>
    </channel></rss>)");
    ASSERT_TRUE(feed) << feed.error().message;
    ASSERT_EQ(feed->size(), 1u);
    EXPECT_EQ((*feed)[0].version, "2.0");
    EXPECT_FALSE((*feed)[0].releaseNotesLink);
}

TEST(UpdateFeedTest, AChannelWithoutItemsListsNothing) {
    auto feed = parseUpdateFeed(R"(<rss version="2.0"><channel><title>x</title></channel></rss>)");
    ASSERT_TRUE(feed) << feed.error().message;
    EXPECT_TRUE(feed->empty());
    EXPECT_FALSE(newestItem(*feed));
}

struct Broken {
    const char* document;
    const char* error;
};

class BrokenFeedTest : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenFeedTest, SaysWhatIsWrong) {
    auto feed = parseUpdateFeed(GetParam().document);
    ASSERT_FALSE(feed);
    EXPECT_EQ(feed.error().message, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenFeedTest,
    ::testing::Values(
        Broken{"", "is not well-formed XML (No document element found at byte 0)"},
        Broken{"<rss><channel><item></channel></rss>",
               "is not well-formed XML (Start-end tags mismatch at byte 22)"},
        Broken{"<html><body>Not found</body></html>", "is not an RSS document"},
        Broken{R"(<rss version="0.91"><channel/></rss>)", "is RSS 0.91, not RSS 2.0"},
        Broken{R"(<rss version="2.0"/>)", "has no channel"},
        Broken{R"(<rss version="2.0"><channel><item><title>2.0</title></item></channel></rss>)",
               "lists no usable release (each needs a version and an https download link)"}));

struct Text {
    const char* input;
    const char* plain;
};

class ReleaseNotesTextTest : public ::testing::TestWithParam<Text> {};

TEST_P(ReleaseNotesTextTest, GivesPlainText) {
    EXPECT_EQ(releaseNotesText(GetParam().input), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseNotesTextTest,
    ::testing::Values(
        Text{"  Plain notes.\r\nSecond line, a < b.\n", "Plain notes.\nSecond line, a < b."},
        Text{"<p>One\n   two</p><p>Three<br>four</p>", "One two\n\nThree\nfour"},
        Text{"<html><head><title>T</title><style>p{}</style></head><body>"
             "<script>alert(1)</script><!-- hidden --><p>Shown</p></body></html>",
             "Shown"},
        Text{"<p>&lt;b&gt; &quot;q&quot; &#233; &#x1F600; &hellip; &nbsp;&bogus; &#0;</p>",
             "<b> \"q\" \u00e9 \U0001F600 \u2026 &bogus; \uFFFD"},
        Text{"<ol><li>a</li><li>b<br><br><br>c</li></ol>", "\u2022 a\n\u2022 b\n\nc"},
        Text{"<p>Unclosed <b", "Unclosed <b"},
        Text{"<p>a&#10;&#10;&#10;b&#13;c &#9; d&#xA;</p>", "a b c d"}));

}  // namespace
}  // namespace velmora::platform::updates

// Where the window may go, as a table: every kind of address a page could
// send the window to, in the main frame, a sub-frame or a new window, as a
// link or a script, asking for a document or for a file.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/navigation_policy.hpp"

namespace velmo {
namespace {

using Frame = NavigationFrame;
using Type = NavigationType;
using Verdict = NavigationVerdict;

// One navigation to judge. uri is passed as given, type says how the navigation started, frame
// says where it would land, and as_download says whether the page asked for the target as a file.
// expected is the verdict decide_navigation must return.
struct NavigationCase {
    const char* name;
    std::string uri;
    Type type;
    Frame frame;
    bool as_download;
    Verdict expected;
};

// gtest calls PrintTo when it shows a parameter, so failure output names the case and its address
// instead of dumping the struct's bytes.
void PrintTo(const NavigationCase& c, std::ostream* os) { *os << c.name << " (" << c.uri << ")"; }

class Navigations : public ::testing::TestWithParam<NavigationCase> {};

// The verdicts are compared through verdict_name so that a mismatch prints readable names rather
// than enum numbers.
TEST_P(Navigations, GetTheirVerdict) {
    const auto& c = GetParam();
    auto verdict = decide_navigation(Navigation{c.uri, c.type, c.frame, c.as_download});
    EXPECT_STREQ(verdict_name(verdict), verdict_name(c.expected)) << c.uri;
}

// An object URL of the app's own origin, used in every table, so that differences in verdict
// between blob cases come only from type, frame and as_download.
constexpr const char* kBlob = "blob:velmo://app/5a6fcba3-9ca4-4b77-9c60-3bcfc6bfc99c";
// A data URL whose HTML calls the bridge, used to show that such a document never loads as a page.
constexpr const char* kDataHtml = "data:text/html,<script>__velmoShell.invoke('x')</script>";

// In the main frame, the app's own host, matched without regard to case, is allowed, and a
// download of one of its files is saved; any other host, a lookalike host or a control character
// is ignored. Web, mailto and tel addresses open outside only when clicked and are ignored when
// set by script or form. Blob addresses of the app's origin and data addresses load only as
// downloads. Foreign or opaque blob origins, file, javascript, relative and empty addresses are
// ignored in every form.
INSTANTIATE_TEST_SUITE_P(
    MainFrame, Navigations,
    ::testing::Values(
        NavigationCase{"OwnDocument", "velmo://app/index.html", Type::other, Frame::main, false, Verdict::allow},
        NavigationCase{"OwnOrigin", "velmo://app", Type::other, Frame::main, false, Verdict::allow},
        NavigationCase{"OwnQuery", "velmo://app?x=1", Type::other, Frame::main, false, Verdict::allow},
        NavigationCase{"OwnInUpperCase", "VELMO://APP/login", Type::link_clicked, Frame::main, false, Verdict::allow},
        NavigationCase{"OwnBackForward", "velmo://app/login", Type::back_forward, Frame::main, false, Verdict::allow},
        NavigationCase{"OwnReload", "velmo://app/", Type::reload, Frame::main, false, Verdict::allow},
        NavigationCase{"OwnFileAsked", "velmo://app/logo.png", Type::link_clicked, Frame::main, true,
                       Verdict::download},
        NavigationCase{"OtherHostOfScheme", "velmo://evil/index.html", Type::other, Frame::main, false,
                       Verdict::ignore},
        NavigationCase{"LookalikeHost", "velmo://application/", Type::other, Frame::main, false, Verdict::ignore},
        NavigationCase{"OwnWithControlCharacter", "velmo://app/\nx", Type::other, Frame::main, false, Verdict::ignore},
        NavigationCase{"AboutBlank", "about:blank", Type::other, Frame::main, false, Verdict::ignore},
        NavigationCase{"AboutSrcdoc", "about:srcdoc", Type::other, Frame::main, false, Verdict::ignore},
        NavigationCase{"BlobByScript", kBlob, Type::other, Frame::main, false, Verdict::ignore},
        NavigationCase{"BlobClicked", kBlob, Type::link_clicked, Frame::main, false, Verdict::ignore},
        NavigationCase{"BlobAsFile", kBlob, Type::link_clicked, Frame::main, true, Verdict::download},
        NavigationCase{"BlobOfOtherOrigin", "blob:https://evil.example/5a6f", Type::link_clicked, Frame::main, true,
                       Verdict::ignore},
        NavigationCase{"BlobOfOpaqueOrigin", "blob:null/5a6f", Type::link_clicked, Frame::main, true, Verdict::ignore},
        NavigationCase{"DataByScript", kDataHtml, Type::other, Frame::main, false, Verdict::ignore},
        NavigationCase{"DataClicked", kDataHtml, Type::link_clicked, Frame::main, false, Verdict::ignore},
        NavigationCase{"DataFormSubmitted", kDataHtml, Type::form_submitted, Frame::main, false, Verdict::ignore},
        NavigationCase{"DataUpperCase", "DATA:text/html,x", Type::other, Frame::main, false, Verdict::ignore},
        NavigationCase{"DataAsFile", "data:text/plain,hello", Type::link_clicked, Frame::main, true, Verdict::download},
        NavigationCase{"WebClicked", "https://example.org/", Type::link_clicked, Frame::main, false,
                       Verdict::open_outside},
        NavigationCase{"PlainWebClicked", "http://example.org/", Type::link_clicked, Frame::main, false,
                       Verdict::open_outside},
        NavigationCase{"WebByScript", "https://example.org/", Type::other, Frame::main, false, Verdict::ignore},
        NavigationCase{"WebFormSubmitted", "https://example.org/", Type::form_submitted, Frame::main, false,
                       Verdict::ignore},
        NavigationCase{"WebAsFile", "https://example.org/a.pdf", Type::other, Frame::main, true, Verdict::download},
        NavigationCase{"MailClicked", "mailto:ann@example.org", Type::link_clicked, Frame::main, false,
                       Verdict::open_outside},
        NavigationCase{"PhoneClicked", "tel:+100", Type::link_clicked, Frame::main, false, Verdict::open_outside},
        NavigationCase{"MailByScript", "mailto:ann@example.org", Type::other, Frame::main, false, Verdict::ignore},
        NavigationCase{"FileClicked", "file:///etc/passwd", Type::link_clicked, Frame::main, false, Verdict::ignore},
        NavigationCase{"FileAsFile", "file:///etc/passwd", Type::link_clicked, Frame::main, true, Verdict::ignore},
        NavigationCase{"JavascriptClicked", "javascript:alert(1)", Type::link_clicked, Frame::main, false,
                       Verdict::ignore},
        NavigationCase{"Relative", "index.html", Type::link_clicked, Frame::main, false, Verdict::ignore},
        NavigationCase{"Empty", "", Type::other, Frame::main, false, Verdict::ignore}),
    [](const auto& info) { return info.param.name; });

// A sub-frame may load only the app's own documents; a download from it, clicked web or mail
// links, and every blob, data or about address are ignored.
INSTANTIATE_TEST_SUITE_P(
    SubFrame, Navigations,
    ::testing::Values(
        NavigationCase{"OwnDocument", "velmo://app/index.html", Type::other, Frame::sub, false, Verdict::allow},
        NavigationCase{"OwnFileAsked", "velmo://app/logo.png", Type::link_clicked, Frame::sub, true, Verdict::ignore},
        NavigationCase{"OtherHostOfScheme", "velmo://evil/", Type::other, Frame::sub, false, Verdict::ignore},
        NavigationCase{"AboutBlank", "about:blank", Type::other, Frame::sub, false, Verdict::ignore},
        NavigationCase{"AboutSrcdoc", "about:srcdoc", Type::other, Frame::sub, false, Verdict::ignore},
        NavigationCase{"Blob", kBlob, Type::other, Frame::sub, false, Verdict::ignore},
        NavigationCase{"BlobAsFile", kBlob, Type::link_clicked, Frame::sub, true, Verdict::ignore},
        NavigationCase{"Data", kDataHtml, Type::other, Frame::sub, false, Verdict::ignore},
        NavigationCase{"WebClicked", "https://example.org/", Type::link_clicked, Frame::sub, false, Verdict::ignore},
        NavigationCase{"MailClicked", "mailto:ann@example.org", Type::link_clicked, Frame::sub, false,
                       Verdict::ignore}),
    [](const auto& info) { return info.param.name; });

// Nothing opens inside the shell as a new window: web and mail addresses go outside whether
// clicked or scripted, and everything else, the app's own document included, is ignored.
INSTANTIATE_TEST_SUITE_P(
    NewWindow, Navigations,
    ::testing::Values(
        NavigationCase{"WebClicked", "https://example.org/", Type::link_clicked, Frame::new_window, false,
                       Verdict::open_outside},
        NavigationCase{"WebByScript", "https://example.org/", Type::other, Frame::new_window, false,
                       Verdict::open_outside},
        NavigationCase{"Mail", "mailto:ann@example.org", Type::other, Frame::new_window, false, Verdict::open_outside},
        NavigationCase{"OwnDocument", "velmo://app/index.html", Type::other, Frame::new_window, false, Verdict::ignore},
        NavigationCase{"Blob", kBlob, Type::other, Frame::new_window, false, Verdict::ignore},
        NavigationCase{"BlobAsFile", kBlob, Type::link_clicked, Frame::new_window, true, Verdict::ignore},
        NavigationCase{"Data", kDataHtml, Type::link_clicked, Frame::new_window, false, Verdict::ignore},
        NavigationCase{"AboutBlank", "about:blank", Type::other, Frame::new_window, false, Verdict::ignore},
        NavigationCase{"File", "file:///etc/passwd", Type::link_clicked, Frame::new_window, false, Verdict::ignore},
        NavigationCase{"Javascript", "javascript:alert(1)", Type::link_clicked, Frame::new_window, false,
                       Verdict::ignore}),
    [](const auto& info) { return info.param.name; });

// A request-stage case holds only the address and how the navigation started, because the frame
// and the download attribute are not yet known at that point.
struct RequestCase {
    const char* name;
    std::string uri;
    Type type;
    Verdict expected;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name << " (" << c.uri << ")"; }

class Requests : public ::testing::TestWithParam<RequestCase> {};

// Before WebKitGTK names the frame or the download attribute.
TEST_P(Requests, GetTheirVerdict) {
    const auto& c = GetParam();
    // decide_navigation_request sees just the address and type, which matches what is known before
    // the response arrives.
    EXPECT_STREQ(verdict_name(decide_navigation_request(c.uri, c.type)), verdict_name(c.expected)) << c.uri;
}

// At this earlier stage, blob addresses of the app's origin and data addresses are let through so
// that WebKit can still turn them into downloads. The rest already gets its final answer: web and
// mail addresses open outside only when clicked, and a foreign blob origin, a trailing control
// character, about:blank, file and other hosts of the scheme are ignored.
INSTANTIATE_TEST_SUITE_P(
    BeforeTheResponse, Requests,
    ::testing::Values(
        RequestCase{"OwnDocument", "velmo://app/login", Type::other, Verdict::allow},
        RequestCase{"OwnBlobByScript", kBlob, Type::other, Verdict::allow},
        RequestCase{"OwnBlobClicked", kBlob, Type::link_clicked, Verdict::allow},
        RequestCase{"DataByScript", kDataHtml, Type::other, Verdict::allow},
        RequestCase{"BlobOfOtherOrigin", "blob:https://evil.example/5a6f", Type::link_clicked, Verdict::ignore},
        RequestCase{"BlobWithControlCharacter", std::string(kBlob) + "\n", Type::link_clicked, Verdict::ignore},
        RequestCase{"AboutBlank", "about:blank", Type::other, Verdict::ignore},
        RequestCase{"WebClicked", "https://example.org/", Type::link_clicked, Verdict::open_outside},
        RequestCase{"WebByScript", "https://example.org/", Type::other, Verdict::ignore},
        RequestCase{"MailClicked", "mailto:ann@example.org", Type::link_clicked, Verdict::open_outside},
        RequestCase{"FileClicked", "file:///etc/passwd", Type::link_clicked, Verdict::ignore},
        RequestCase{"OtherHostOfScheme", "velmo://evil/", Type::other, Verdict::ignore}),
    [](const auto& info) { return info.param.name; });

// What a request lets through only so that WebKit can turn it into a
// download must be refused as a document once its response arrives, in
// either frame, and saved once it is a download.
TEST(Requests, WhatGoesOnOnlyAsAPossibleDownloadIsNeverADocument) {
    // The addresses cover an HTML, a plain text and a binary data type as well as the app's blob,
    // so the two-stage rule is checked across those media types.
    for (const char* uri : {kBlob, kDataHtml, "data:text/plain,x", "data:application/octet-stream,x"}) {
        // ASSERT rather than EXPECT: if the request stage already refused the address, the later
        // checks would not exercise the case they exist for, so the test stops there.
        ASSERT_EQ(decide_navigation_request(uri, Type::link_clicked), Verdict::allow) << uri;
        EXPECT_EQ(decide_navigation({uri, Type::other, Frame::main, false}), Verdict::ignore) << uri;
        EXPECT_EQ(decide_navigation({uri, Type::other, Frame::sub, false}), Verdict::ignore) << uri;
        // In the main frame, only as_download turns the same address into a saved file; the
        // sub-frame table shows that the same request from a sub-frame is ignored.
        EXPECT_EQ(decide_navigation({uri, Type::other, Frame::main, true}), Verdict::download) << uri;
    }
}

// suggested is the name a page or server proposes; expected is the single file name
// safe_download_name must turn it into.
struct NameCase {
    const char* name;
    std::string suggested;
    std::string expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DownloadNames : public ::testing::TestWithParam<NameCase> {};

// Running safe_download_name again on its own output shows that each rule finishes in one pass;
// for example, "name..." becomes "name", and a second pass finds no trailing dot to strip.
TEST_P(DownloadNames, AreSafe) {
    const auto& c = GetParam();
    std::string name = safe_download_name(c.suggested);
    EXPECT_EQ(name, c.expected);
    // A safe name stays as it is: nothing left to strip.
    EXPECT_EQ(safe_download_name(name), name);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Suggested, DownloadNames,
    ::testing::Values(
        NameCase{"Plain", "report.pdf", "report.pdf"},
        NameCase{"Unicode", "Zürich – Notizen.txt", "Zürich – Notizen.txt"},
        NameCase{"ParentSegments", "../../.config/autostart/x.desktop", "x.desktop"},
        NameCase{"AbsolutePath", "/etc/passwd", "passwd"}, NameCase{"BackslashPath", "..\\..\\win.ini", "win.ini"},
        NameCase{"EndsInSlash", "folder/", "download"}, NameCase{"Empty", "", "download"},
        NameCase{"Dot", ".", "download"}, NameCase{"DotDot", "..", "download"}, NameCase{"Hidden", ".bashrc", "bashrc"},
        NameCase{"SurroundingSpace", "  name.txt  ", "name.txt"}, NameCase{"TrailingDots", "name...", "name"},
        NameCase{"ControlCharacters", "na\x01me\x7f\n\r\t.txt", "name.txt"}, NameCase{"Nul", "evil\0.txt"s, "evil.txt"},
        NameCase{"NextLineC1",
                 "a\xC2\x85"
                 "b.txt",
                 "ab.txt"},
        NameCase{"RightToLeftOverride", "invoice\xE2\x80\xAEgpj.exe", "invoicegpj.exe"},
        NameCase{"ZeroWidthAndByteOrderMark", "\xEF\xBB\xBFna\xE2\x80\x8Bme.txt", "name.txt"},
        NameCase{"InvalidUtf8", "bad\xFFname\xC0\xAF.txt", "badname.txt"},
        NameCase{"EncodedSurrogate", "a\xED\xA0\x80z", "az"}, NameCase{"TruncatedSequence", "name\xE2\x80", "name"}),
    [](const auto& info) { return info.param.name; });

// Concatenates piece the given number of times; a count of zero or less gives an empty string.
std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(DownloadNames, LongNamesKeepTheirExtensionWithinTheLimit) {
    // One byte and two bytes a character: the cut must not split one.
    for (const std::string& stem : {repeated("a", 300), repeated("ü", 200)}) {
        // 300 ASCII letters, or 200 copies of ü (400 bytes), plus ".txt" exceed kMaxFileNameBytes,
        // so the stem must be cut while ".txt" stays.
        std::string name = safe_download_name(stem + ".txt");
        EXPECT_LE(name.size(), kMaxFileNameBytes);
        // With two-byte characters the cut may have to drop one more byte so that it does not
        // split a ü, so the size may be kMaxFileNameBytes or one less, but no shorter.
        EXPECT_GT(name.size(), kMaxFileNameBytes - 2);
        EXPECT_TRUE(name.ends_with(".txt")) << name;
        // If the cut had split a character, the leftover lead byte would be invalid UTF-8 and a
        // second pass would strip it, so the name would change.
        EXPECT_EQ(safe_download_name(name), name) << "cut inside a character";
    }
}

// numbered_download_name puts " (n)" before the last extension only, so archive.tar.gz becomes
// archive.tar (3).gz, and a name with no extension gets the number at the end.
TEST(DownloadNames, AlternativesWhenTaken) {
    EXPECT_EQ(numbered_download_name("report.pdf", 1), "report (1).pdf");
    EXPECT_EQ(numbered_download_name("notes", 2), "notes (2)");
    EXPECT_EQ(numbered_download_name("archive.tar.gz", 3), "archive.tar (3).gz");
    // longest is already at the byte limit, so adding " (12)" must shorten the stem further rather
    // than exceed the limit or lose the extension.
    std::string longest = safe_download_name(std::string(300, 'b') + ".txt");
    std::string numbered = numbered_download_name(longest, 12);
    EXPECT_LE(numbered.size(), kMaxFileNameBytes);
    EXPECT_TRUE(numbered.ends_with("b (12).txt")) << numbered;
}

}  // namespace
}  // namespace velmo

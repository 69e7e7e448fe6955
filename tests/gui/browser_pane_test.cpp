// The browser pane against a loopback https server: the start page loads over https, a link
// on its own site stays in the pane, a link to another site goes to the system's browser, and
// a plain-http link is refused and the bundled page shown. The test's certificate is trusted
// through WebKitGTK's own API for its host, never by turning the checks off.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/gui/gui_test_util.h"
#include "tests/support/rdap_server.h"
#include "tests/support/test_files.h"
#include "ui/explorer.h"

namespace {

using lirabo::test::CLoopbackRdapServer;
using lirabo::test::CRdapServerOptions;
using lirabo::test::CTempFolder;

void Pump() {
  wxYield();
  wxMilliSleep(2);
}

bool PumpUntil(const std::function<bool()>& fnDone, int nLimitMs = 10000) {
  return lirabo::test::WaitUntil(fnDone, Pump, nLimitMs);
}

// The calls of WebKitGTK and GIO that trust one certificate for one host, looked up in the
// libraries that wxWebView has loaded: the test needs no development files of either.
using GetContextFn = void* (*)(void* pWebView);
using AllowFn = void (*)(void* pContext, void* pCertificate, const char* host);
using CertificateFromFileFn = void* (*)(const char* file, void** ppError);
using ReleaseFn = void (*)(void* pObject);

template <typename Fn>
Fn Lookup(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

// Trusts the certificate in `certFile` for `host` in the pane's web context. True when done.
bool TrustCertificate(wxWebView* pView, const std::string& certFile, const char* host) {
  const auto fnGetContext = Lookup<GetContextFn>("webkit_web_view_get_context");
  const auto fnAllow = Lookup<AllowFn>("webkit_web_context_allow_tls_certificate_for_host");
  const auto fnFromFile = Lookup<CertificateFromFileFn>("g_tls_certificate_new_from_file");
  const auto fnUnref = Lookup<ReleaseFn>("g_object_unref");
  const auto fnFreeError = Lookup<ReleaseFn>("g_error_free");
  if (!fnGetContext || !fnAllow || !fnFromFile || !fnUnref || !fnFreeError) return false;
  if (!pView->GetNativeBackend()) return false;
  void* pError = nullptr;
  void* pCertificate = fnFromFile(certFile.c_str(), &pError);
  if (!pCertificate) {
    if (pError) fnFreeError(pError);
    return false;
  }
  fnAllow(fnGetContext(pView->GetNativeBackend()), pCertificate, host);
  fnUnref(pCertificate);
  return true;
}

const char kFallback[] = "<html><body><p>the bundled page</p></body></html>";

class BrowserPaneTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_folder.Path().empty());
    ASSERT_EQ(lirabo::test::MakeTestCertificate(m_folder.Path(), "IP:127.0.0.1"), 0);
    CRdapServerOptions options;
    options.m_strCertFile = m_folder.Path() + "/cert.pem";
    options.m_strKeyFile = m_folder.Path() + "/key.pem";
    // Pages that link each way; the links to other sites are made by the page for its own
    // port.
    options.m_pages["/start.html"] =
        "<html><body><h1>the site's start page</h1>"
        "<a id='same' href='/other.html'>same site</a>"
        "<a id='away'>another site</a><a id='plain'>plain http</a>"
        "<script>"
        "document.getElementById('away').href = 'https://localhost:' + location.port + "
        "'/start.html';"
        "document.getElementById('plain').href = 'http://127.0.0.1:' + location.port + "
        "'/start.html';"
        "</script></body></html>";
    options.m_pages["/other.html"] = "<html><body><h1>another page of the site</h1></body></html>";
    m_pServer = std::make_unique<CLoopbackRdapServer>(options);
    ASSERT_TRUE(m_pServer->IsRunning());
    m_strStart = "127.0.0.1:" + std::to_string(m_pServer->Port()) + "/start.html";

    m_pFrame = new wxFrame(nullptr, wxID_ANY, "pane");
    ASSERT_TRUE(m_browser.Create(wxEmptyString, 0, wxRect(0, 0, 400, 300), m_pFrame, wxID_ANY));
    m_browser.SetFallbackPage(kFallback);
    m_browser.SetStartPage(m_strStart);
    m_browser.SetOpenElsewhere(
        [this](const wxString& url) { m_opened.push_back(url.utf8_string()); });
    m_pFrame->Show();
    ASSERT_TRUE(
        TrustCertificate(m_browser.GetWebView(), m_folder.Path() + "/cert.pem", "127.0.0.1"));
  }

  void TearDown() override {
    if (m_pFrame) m_pFrame->Destroy();
    PumpUntil([] { return wxTopLevelWindows.empty(); }, 2000);
  }

  // The text of the page the pane shows, asked of the page itself.
  std::string PageText() {
    wxString text;
    if (!m_browser.GetWebView()->RunScript("document.body ? document.body.innerText : ''", &text)) {
      return std::string();
    }
    return text.utf8_string();
  }

  // Waits until the pane shows a page whose text holds `what`.
  bool Shows(const std::string& what) {
    return PumpUntil([&] { return PageText().find(what) != std::string::npos; });
  }

  // Clicks the link `id` of the page once the page has given it its address.
  void ClickLink(const char* id) {
    const std::string link = std::string("document.getElementById('") + id + "')";
    ASSERT_TRUE(PumpUntil([&] {
      wxString href;
      return m_browser.GetWebView()->RunScript(link + " && " + link + ".href ? 'y' : ''", &href) &&
             href == "y";
    }));
    m_browser.GetWebView()->RunScript(link + ".click(); 1");
  }

  CTempFolder m_folder;
  std::unique_ptr<CLoopbackRdapServer> m_pServer;
  std::string m_strStart;
  wxFrame* m_pFrame = nullptr;  // destroyed in TearDown; owns the pane's window
  CExplorer1 m_browser;
  std::vector<std::string> m_opened;  // what was sent to the system's browser
};

TEST_F(BrowserPaneTest, KeepsToTheStartPagesSiteOverHttps) {
  // The start page, given without a scheme, is loaded over https.
  m_browser.Navigate(wxString::FromUTF8(m_strStart), nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(Shows("the site's start page")) << PageText();
  EXPECT_EQ(m_browser.GetWebView()->GetCurrentURL().utf8_string(), "https://" + m_strStart);
  EXPECT_FALSE(m_browser.IsShowingFallback());

  // A link of the same site stays in the pane.
  ClickLink("same");
  ASSERT_TRUE(Shows("another page of the site")) << PageText();
  EXPECT_TRUE(m_opened.empty());

  // A link to another site goes to the system's browser; the pane stays where it was.
  m_browser.Navigate(wxString::FromUTF8(m_strStart), nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(Shows("the site's start page"));
  ClickLink("away");
  ASSERT_TRUE(PumpUntil([&] { return !m_opened.empty(); })) << PageText();
  EXPECT_EQ(m_opened, std::vector<std::string>{"https://localhost:" +
                                               std::to_string(m_pServer->Port()) + "/start.html"});
  EXPECT_NE(PageText().find("the site's start page"), std::string::npos);

  // A plain-http link is refused and the bundled page shown; nothing goes elsewhere.
  ClickLink("plain");
  ASSERT_TRUE(Shows("the bundled page")) << PageText();
  EXPECT_TRUE(m_browser.IsShowingFallback());
  EXPECT_EQ(m_opened.size(), 1u);

  // Typed addresses are judged alike: plain http never loads.
  m_browser.Navigate(wxString::FromUTF8(m_strStart), nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(Shows("the site's start page"));
  const int nRequests = m_pServer->Requests();
  m_browser.Navigate("http://" + wxString::FromUTF8(m_strStart), nullptr, nullptr, nullptr,
                     nullptr);
  ASSERT_TRUE(Shows("the bundled page")) << PageText();
  EXPECT_EQ(m_pServer->Requests(), nRequests);  // nothing was asked over plain http
}

// Without the trust the test gives its certificate, the engine's own check refuses the page
// and the bundled page is shown: the checks are on.
TEST_F(BrowserPaneTest, AnUntrustedCertificateIsRefused) {
  m_browser.SetStartPage("localhost:" + std::to_string(m_pServer->Port()) + "/start.html");
  m_browser.Navigate("localhost:" + std::to_string(m_pServer->Port()) + "/start.html", nullptr,
                     nullptr, nullptr, nullptr);
  ASSERT_TRUE(Shows("the bundled page")) << PageText();
  EXPECT_TRUE(m_browser.IsShowingFallback());
}

}  // namespace

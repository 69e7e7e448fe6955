#pragma once
// The browser pane: the dialog's web-browser control (control 1006), a wxWebView.

#include <wx/string.h>
#include <wx/variant.h>
#include <wx/weakref.h>
#include <wx/webview.h>

#include <functional>

// The address as the pane navigates to it: "https://" put in front when `address` names no
// scheme (the pane loads nothing over plain http: anyone on the network path could put a page
// with script in front of the user). A scheme is letters, digits, '+', '-' or '.' after a
// first letter, then ':' that is not the colon of a port ("example.org:8080/x" has none,
// "about:blank" has one).
wxString AddressWithScheme(const wxString& address);

// Where a navigation of the pane may go, judged against the start page's site.
enum class PaneNavigation {
  kOnSite,     // https to the start page's own host and port, or the pane's blank page: loaded
  kElsewhere,  // https to another site: opened in the system's browser instead
  kRefused,    // any other scheme (http, file, data, javascript...): refused, bundled page shown
};

// The kind of a navigation to `url` from a pane whose start page is `startPage` (as the build
// gives it: with or without its scheme). Host names are compared without letter case and with
// the default port 443 made explicit; user information before '@' is no part of the host.
PaneNavigation ClassifyNavigation(const wxString& url, const wxString& startPage);

// On Windows: sets the program's entry under the IE engine's feature-control key
// FEATURE_BROWSER_EMULATION (HKEY_CURRENT_USER, the program's file name) to the engine's newest
// mode, IE 11, without which a hosted pane renders as IE 7 does. Elsewhere nothing. 0, or -1.
int UseNewestBrowserEngine();

class CExplorer1 {
 public:
  CExplorer1() = default;
  ~CExplorer1();
  CExplorer1(const CExplorer1&) = delete;
  CExplorer1& operator=(const CExplorer1&) = delete;

  // The class id under which the system knows its web-browser control.
  static wxString GetClsid();

  // Creates the pane as child `nId` of `pParent` at `rect` (pixels). The wx window is owned by
  // its parent. False when no browser engine is available; the dialog works without a pane.
  bool Create(const wxString& windowName, long nStyle, const wxRect& rect, wxWindow* pParent,
              wxWindowID nId);

  // Sends the pane to `url` ("https://" added when it has no scheme: AddressWithScheme). The four
  // optional arguments keep the browser's navigate call shape; the system passes null for each, and
  // the pane has no use for them (target frame, post data and headers are not supported).
  void Navigate(const wxString& url, const wxVariant* pFlags, const wxVariant* pTargetFrameName,
                const wxVariant* pPostData, const wxVariant* pHeaders);

  // The page shown, once per navigation, when the page navigated to cannot be loaded or is
  // refused.
  void SetFallbackPage(const wxString& html) { m_strFallback = html; }
  // Shows that page as the pane's own, with no navigation: the start page of a build that
  // names none, so the pane asks nothing of the network.
  void ShowBundledPage();
  // The start page whose site the pane keeps to; set before the first Navigate.
  void SetStartPage(const wxString& startPage) { m_strStartPage = startPage; }
  // What opens an address of another site (the system's browser; a test's recorder).
  void SetOpenElsewhere(std::function<void(const wxString&)> fnOpen) {
    m_fnOpenElsewhere = std::move(fnOpen);
  }
  bool IsShowingFallback() const { return m_bFallbackShown; }
  wxWebView* GetWebView() const { return m_pView.get(); }

 private:
  void OnError(wxWebViewEvent& event);
  void OnNavigating(wxWebViewEvent& event);
  void OnNavigated(wxWebViewEvent& event);
  void OnNewWindow(wxWebViewEvent& event);
  void OpenElsewhere(const wxString& url);  // in the system's browser
  void ShowFallback();                      // the bundled page, once per navigation

  wxWeakRef<wxWebView> m_pView;  // owned by the parent window
  wxString m_strFallback;
  wxString m_strStartPage;
  std::function<void(const wxString&)> m_fnOpenElsewhere;
  bool m_bFallbackShown = false;  // the fallback page replaced the latest failed navigation
};

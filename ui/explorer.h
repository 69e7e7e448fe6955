#pragma once
// The browser pane: the dialog's web-browser control (control 1006), a wxWebView.

#include <wx/string.h>
#include <wx/variant.h>
#include <wx/weakref.h>
#include <wx/webview.h>

// The address as the pane navigates to it: "http://" put in front when `address` names no
// scheme. A scheme is letters, digits, '+', '-' or '.' after a first letter, then ':' that is
// not the colon of a port ("example.org:8080/x" has none, "about:blank" has one).
wxString AddressWithScheme(const wxString& address);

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

  // Sends the pane to `url` ("http://" added when it has no scheme). The four optional
  // arguments keep the browser's navigate call shape; the system passes null for each, and
  // the pane has no use for them (target frame, post data and headers are not supported).
  void Navigate(const wxString& url, const wxVariant* pFlags, const wxVariant* pTargetFrameName,
                const wxVariant* pPostData, const wxVariant* pHeaders);

  // The page shown, once per navigation, when the page navigated to cannot be loaded.
  void SetFallbackPage(const wxString& html) { m_strFallback = html; }
  bool IsShowingFallback() const { return m_bFallbackShown; }
  wxWebView* GetWebView() const { return m_pView.get(); }

 private:
  void OnError(wxWebViewEvent& event);

  wxWeakRef<wxWebView> m_pView;  // owned by the parent window
  wxString m_strFallback;
  bool m_bFallbackShown = false;  // the fallback page replaced the latest failed navigation
};

// The browser pane on wxWebView, with the bundled start page when a page cannot be loaded.

#include "ui/explorer.h"

#include <wx/utils.h>
#ifdef __WXMSW__
#include <windows.h>
#endif

namespace {

bool IsSchemeChar(wxUniChar c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

bool IsLetter(wxUniChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool HasScheme(const wxString& address) {
  if (address.empty() || !IsLetter(address[0])) return false;
  size_t i = 1;
  while (i < address.length() && IsSchemeChar(address[i])) ++i;
  if (i >= address.length() || address[i] != ':') return false;
  // "host:8080" is a host and a port, not a scheme.
  return i + 1 >= address.length() || !(address[i + 1] >= '0' && address[i + 1] <= '9');
}

// The site of an https address: "host:port", the host in lower case and the port made
// explicit (443 when not given); empty for any other scheme.
wxString HttpsSite(const wxString& url) {
  const wxString kScheme = "https://";
  if (url.length() <= kScheme.length() || url.Left(kScheme.length()).Lower() != kScheme) {
    return wxString();
  }
  wxString authority = url.Mid(kScheme.length());
  const size_t nEnd = authority.find_first_of("/?#\\");
  if (nEnd != wxString::npos) authority.Truncate(nEnd);
  // User information ("user:pass@") names no host.
  const size_t nAt = authority.rfind('@');
  if (nAt != wxString::npos) authority = authority.Mid(nAt + 1);
  authority.MakeLower();
  if (authority.empty()) return wxString();
  // A port follows the last ':' that comes after an IPv6 literal's ']'.
  const size_t nBracket = authority.rfind(']');
  const size_t nColon = authority.rfind(':');
  const bool bPort = nColon != wxString::npos && (nBracket == wxString::npos || nColon > nBracket);
  if (!bPort) return authority + ":443";
  if (nColon + 1 == authority.length()) return authority + "443";  // "host:" is the default
  return authority;
}

}  // namespace

wxString AddressWithScheme(const wxString& address) {
  if (address.empty() || HasScheme(address)) return address;
  return "https://" + address;
}

int UseNewestBrowserEngine() {
#ifdef __WXMSW__
  // The IE engine renders a hosted pane in IE 7 mode unless the program's entry under the
  // feature-control key FEATURE_BROWSER_EMULATION (per user, HKEY_CURRENT_USER) says
  // otherwise: the pane asks for the engine's newest mode, IE 11. Writing that value is the
  // one registry access of the program.
  wchar_t path[MAX_PATH] = {};
  const DWORD nLength = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (nLength == 0 || nLength >= MAX_PATH) return -1;
  const wchar_t* pName = wcsrchr(path, L'\\');
  pName = pName ? pName + 1 : path;
  HKEY hKey = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER,
                        L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\"
                        L"FEATURE_BROWSER_EMULATION",
                        0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr) != ERROR_SUCCESS) {
    return -1;
  }
  const DWORD nMode = 11000;  // IE 11, with the page's own <!DOCTYPE> deciding the standards mode
  const LONG nResult = ::RegSetValueExW(hKey, pName, 0, REG_DWORD,
                                        reinterpret_cast<const BYTE*>(&nMode), sizeof nMode);
  ::RegCloseKey(hKey);
  return nResult == ERROR_SUCCESS ? 0 : -1;
#else
  return 0;  // WebKitGTK has one mode
#endif
}

PaneNavigation ClassifyNavigation(const wxString& url, const wxString& startPage) {
  // The pane's own empty page, and the page that SetPage puts up.
  if (url == "about:blank") return PaneNavigation::kOnSite;
  const wxString site = HttpsSite(url);
  if (site.empty()) return PaneNavigation::kRefused;
  const wxString home = HttpsSite(AddressWithScheme(startPage));
  return !home.empty() && site == home ? PaneNavigation::kOnSite : PaneNavigation::kElsewhere;
}

CExplorer1::~CExplorer1() {
  if (!m_pView) return;
  m_pView->Unbind(wxEVT_WEBVIEW_ERROR, &CExplorer1::OnError, this);
  m_pView->Unbind(wxEVT_WEBVIEW_NAVIGATING, &CExplorer1::OnNavigating, this);
  m_pView->Unbind(wxEVT_WEBVIEW_NAVIGATED, &CExplorer1::OnNavigated, this);
  m_pView->Unbind(wxEVT_WEBVIEW_NEWWINDOW, &CExplorer1::OnNewWindow, this);
}

wxString CExplorer1::GetClsid() { return "{8856F961-340A-11D0-A96B-00C04FD705A2}"; }

bool CExplorer1::Create(const wxString& windowName, long nStyle, const wxRect& rect,
                        wxWindow* pParent, wxWindowID nId) {
  if (m_pView) return false;
  UseNewestBrowserEngine();  // a failure leaves the engine's old mode, and is no error
  if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) return false;
  wxWebView* pView = wxWebView::New(pParent, nId, wxWebViewDefaultURLStr, rect.GetPosition(),
                                    rect.GetSize(), wxWebViewBackendDefault, nStyle, windowName);
  if (!pView) return false;
  m_pView = pView;
  pView->Bind(wxEVT_WEBVIEW_ERROR, &CExplorer1::OnError, this);
  pView->Bind(wxEVT_WEBVIEW_NAVIGATING, &CExplorer1::OnNavigating, this);
  pView->Bind(wxEVT_WEBVIEW_NAVIGATED, &CExplorer1::OnNavigated, this);
  pView->Bind(wxEVT_WEBVIEW_NEWWINDOW, &CExplorer1::OnNewWindow, this);
  return true;
}

void CExplorer1::Navigate(const wxString& url, const wxVariant* /*pFlags*/,
                          const wxVariant* /*pTargetFrameName*/, const wxVariant* /*pPostData*/,
                          const wxVariant* /*pHeaders*/) {
  if (!m_pView) return;
  m_bFallbackShown = false;
  m_pView->LoadURL(AddressWithScheme(url));
}

void CExplorer1::ShowBundledPage() {
  if (!m_pView || m_strFallback.empty()) return;
  m_bFallbackShown = true;  // a refused navigation from it leaves it up
  m_pView->SetPage(m_strFallback, wxEmptyString);
}

void CExplorer1::OnError(wxWebViewEvent& event) {
  event.Skip();
  // A navigation replaced by another one is not a page that failed to load.
  if (event.GetInt() == wxWEBVIEW_NAV_ERR_USER_CANCELLED) return;
  ShowFallback();
}

// The pane keeps to the start page's site over https: a link to another https site goes to
// the system's browser, anything else is refused and the bundled page shown.
void CExplorer1::OnNavigating(wxWebViewEvent& event) {
  const wxString url = event.GetURL();
  switch (ClassifyNavigation(url, m_strStartPage)) {
    case PaneNavigation::kOnSite:
      // A page of the site: a later refusal shows the bundled page again.
      if (event.GetTarget().empty() && url != "about:blank") m_bFallbackShown = false;
      event.Skip();
      return;
    case PaneNavigation::kElsewhere:
      event.Veto();
      // Only the page itself opens elsewhere; a frame of another site is left out.
      if (event.GetTarget().empty()) OpenElsewhere(url);
      return;
    case PaneNavigation::kRefused:
      event.Veto();
      if (event.GetTarget().empty()) ShowFallback();
      return;
  }
}

// A page that came from elsewhere all the same (a redirect the engine followed) is replaced.
void CExplorer1::OnNavigated(wxWebViewEvent& event) {
  event.Skip();
  if (!event.GetTarget().empty()) return;
  if (ClassifyNavigation(event.GetURL(), m_strStartPage) != PaneNavigation::kOnSite) {
    ShowFallback();
  }
}

// A link that asks for a window of its own: the pane opens none.
void CExplorer1::OnNewWindow(wxWebViewEvent& event) {
  if (ClassifyNavigation(event.GetURL(), m_strStartPage) != PaneNavigation::kRefused) {
    OpenElsewhere(event.GetURL());
  }
}

void CExplorer1::OpenElsewhere(const wxString& url) {
  if (m_fnOpenElsewhere) {
    m_fnOpenElsewhere(url);
  } else {
    wxLaunchDefaultBrowser(url);
  }
}

void CExplorer1::ShowFallback() {
  if (!m_pView || m_bFallbackShown || m_strFallback.empty()) return;
  m_bFallbackShown = true;
  // The browser engine puts its own error page up once this event has been handled, so the
  // bundled page goes in after it, from the event queue. The queued call belongs to the
  // view itself and goes away with it.
  wxWebView* pView = m_pView.get();
  pView->CallAfter([pView, html = m_strFallback] { pView->SetPage(html, wxEmptyString); });
}

// Navigation: the window stays on the application's own pages.
#include <string_view>

#include "wexel/window_gtk_internal.h"

namespace wexel::gtk {

namespace {

// The decision does not say which frame navigates, so no frame may leave the app origin:
// a page elsewhere (a script's or a dropped link's target, a new window) is never
// requested. The page's own policy forbids other frames as well.
bool stays_in_app(const char* uri) {
  if (!uri) return false;
  const std::string_view u(uri);
  return origin_of(uri) == kAppOrigin || u == "about:blank" || u == "about:srcdoc";
}

}  // namespace

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (stays_in_app(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))))
        return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response) ||
          origin_of(uri) == kAppOrigin)
        return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace wexel::gtk

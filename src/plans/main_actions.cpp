// The plan actions of the main menu that this version does not offer yet say so and return.
#include "plans/main_actions.h"

#include <string>

#include "frame/screen_conventions.h"

namespace plans {
namespace {

void NotReady(platform::Runtime& rt, frame::AppState& st, const char* what) {
  frame::WIN2(rt, st);
  std::string line1 = std::string(what) + " Is Not Available In This Version";
  std::string line2 = "{Your Plans Are Untouched}";
  rt.screen().Say(11, frame::CentreColumn(line1), line1);
  rt.screen().Say(12, frame::CentreColumn(line2), line2);
  frame::CloseMessage(rt);
}

}  // namespace

void UPDATE(platform::Runtime& rt, frame::AppState& st) { NotReady(rt, st, "Change Plan"); }
void DELETE(platform::Runtime& rt, frame::AppState& st) { NotReady(rt, st, "Erase Plan"); }
void FIND(platform::Runtime& rt, frame::AppState& st) {
  NotReady(rt, st, st.PRL == 2 ? "Labels&Listings" : "Find&Read");
}

}  // namespace plans

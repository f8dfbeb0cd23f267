#include "analytics/MobileAb.h"

namespace MobileApp {

void MobileAb::Init() {}

}  // namespace MobileApp

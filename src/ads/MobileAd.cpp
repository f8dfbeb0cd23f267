#include "ads/MobileAd.h"

namespace MobileApp {

void MobileAd::Init() {}

}  // namespace MobileApp

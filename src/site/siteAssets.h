// The style sheet and scripts every site carries (src/site/assets, built in).
#pragma once

#include <vector>

#include "site/sitePages.h"

std::vector<SitePage> siteAssets();

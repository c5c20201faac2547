// The four chart variants and the chart table of the models with charts 4 to 6.
#include "shared.h"

namespace sfb {
namespace {

// Each of these four paths is used in two roles: as the file of its own function's row, and as the
// first column of the rows for the functions that this file calls. Sharing one constant keeps the
// two spellings identical; kPowerPath, for instance, is the file in the power row and the caller
// in the three rows after it.
constexpr const char kMpowerPath[] = "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/ops/mpower.m";
constexpr const char kPowerPath[] = "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/ops/power.m";
constexpr const char kAbsPath[] = "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/elfun/abs.m";
constexpr const char kSqrtPath[] = "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/elfun/sqrt.m";

// The functions that the vector-limiter script resolves, with their
// standard-setup file times. The magnitude floor resolves abs and the
// function abs calls: the two rows starting at kAbsRow.
constexpr ResolvedFunctionRow kResolvedFunctions[] = {
    {"", "mpower", "double", kMpowerPath, 1286818842u, 0, 0, 0},
    {kMpowerPath, "power", "double", kPowerPath, 1294067944u, 0, 0, 0},
    {kPowerPath, "eml_scalar_eg", "double",
     "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/eml/eml_scalar_eg.m", 1286818796u, 0, 0, 0},
    {kPowerPath, "eml_scalexp_alloc", "double",
     "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/eml/eml_scalexp_alloc.m", 1286818796u, 0, 0, 0},
    {kPowerPath, "eml_scalar_floor", "double",
     "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/elfun/eml_scalar_floor.m", 1286818726u, 0, 0, 0},
    {"", "abs", "double", kAbsPath, 1286818694u, 0, 0, 0},
    {kAbsPath, "eml_scalar_abs", "double",
     "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/elfun/eml_scalar_abs.m", 1286818712u, 0, 0, 0},
    {"", "sqrt", "double", kSqrtPath, 1286818752u, 0, 0, 0},
    {kSqrtPath, "eml_error", "char", "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/eml/eml_error.m",
     1305318000u, 0, 0, 0},
    {kSqrtPath, "eml_scalar_sqrt", "double",
     "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/elfun/eml_scalar_sqrt.m", 1286818738u, 0, 0, 0},
    {"", "mtimes", "double", "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/ops/mtimes.m", 1289519692u,
     0, 0, 0},
};
constexpr std::uint32_t kVectorLimiterRowCount = 11;
// Index of the abs row counted from 0: mpower, power and three eml_ helpers take rows 0 to 4, so
// abs is row 5 and eml_scalar_abs row 6. A row added or removed above abs must change this index
// too, because the static_assert below compares only the total.
constexpr std::uint32_t kAbsRow = 5;
constexpr std::uint32_t kMagnitudeFloorRowCount = 2;
static_assert(sizeof kResolvedFunctions / sizeof kResolvedFunctions[0] == kVectorLimiterRowCount);

}  // namespace

// The magnitude floor occurs only in standard-setup models, so it has no
// alternate block checksum words.
constexpr ChartVariant kMagnitudeFloor{
    ChartKind::magnitude_floor,
    1,
    {"input", nullptr, nullptr},
    "output",
    "5eVq30XYqaNUDqN9Nifp28",
    {501372885u, 2426027561u, 2592217101u, 772875825u},
    {131, 1, {{33, 57, 91, 127}, {0, 0, 0, 0}}},
    kResolvedFunctions + kAbsRow,
    kMagnitudeFloorRowCount,
    {3017259150u, 896322141u, 4189199329u, 2240602219u},
    {0, 0, 0, 0},
};

// The extern declaration in shared.h gives this constexpr object external linkage; without it the
// name would be local to this file and the other model files could not link to it. The last two
// word lists are the block checksums, first for the standard setup and then for the alternate one.
constexpr ChartVariant kVoltageLimiter{
    ChartKind::vector_limiter,
    3,
    {"Uq_in", "Ud_in", "Us_max"},
    "Uq_out",
    "uwCDydesokF5NSAllsNdV4",
    {2938816218u, 4276473382u, 268538352u, 3426867129u},
    {336, 2, {{125, 158, 308, 336}, {163, 177, 201, 231}}},
    kResolvedFunctions,
    kVectorLimiterRowCount,
    {3919337604u, 47748736u, 1437433465u, 3595838048u},
    {3316251335u, 2265248076u, 3120186324u, 3538971446u},
};

// Points at the same eleven function rows as the voltage limiter, so an edit to that table changes
// all three vector limiters at once.
constexpr ChartVariant kLinearVoltageLimiter{
    ChartKind::vector_limiter,
    3,
    {"Uq_lin_in", "Ud_lin_in", "Us_max"},
    "Uq_lin_out",
    "0J599dTCZWZYvRSZeyx4A",
    {2838187677u, 4151898657u, 2878633164u, 1249292899u},
    {384, 2, {{137, 178, 348, 384}, {183, 201, 225, 255}}},
    kResolvedFunctions,
    kVectorLimiterRowCount,
    {2328901193u, 75741220u, 4081690244u, 1020828481u},
    {1830408084u, 2998238816u, 196810036u, 2368646147u},
};

constexpr ChartVariant kCurrentLimiter{
    ChartKind::vector_limiter,
    3,
    {"i_q_in", "i_d_in", "Is_max"},
    "i_q",
    "g8SsaxTmknuj64AX6VM2ew",
    {3066568390u, 3331967046u, 3121084574u, 1399791618u},
    {325, 2, {{114, 149, 299, 325}, {154, 169, 193, 223}}},
    kResolvedFunctions,
    kVectorLimiterRowCount,
    {1067576725u, 3600556037u, 1544606674u, 1600013697u},
    {3293881902u, 628136931u, 3934314285u, 3979406232u},
};

// The second number is the row's position in the table, from 0, and differs from the chart number:
// chart 4 is row 0. The size must stay equal to the one declared in shared.h, since make_model
// derives the chart count from the array type. The model files see only that declaration, so their
// constant expressions can use the table's address but not read its rows.
constexpr ChartConfig kChartsFourToSix[3] = {
    {4, 0, &kVoltageLimiter},
    {5, 1, &kLinearVoltageLimiter},
    {6, 2, &kCurrentLimiter},
};

}  // namespace sfb

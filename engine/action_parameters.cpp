/*
 * Answers, for an action code, whether the action builds a new body for the item. ActionRewrites
 * tests the two read-only pairs of action and mode first, then a short list for codes below 2351,
 * and leaves the remaining codes to LookupActionParameters, which turns a code into a row number
 * by arithmetic. That arithmetic holds as long as the table has one row per code, in code order,
 * with the second run right after the first.
 */
#include "engine/action_parameters.h"

// code, rewrites
const action_parameters action_parameter_table[ACTION_TABLE_ROWS] = {
    {2351, 1}, {2352, 1}, {2353, 1}, {2354, 1}, {2355, 1}, {2356, 1},
    {2357, 1}, {2358, 1}, {2359, 1}, {2360, 1}, {2361, 1}, {2362, 1},
    {2363, 1}, {2364, 1}, {2365, 0}, {2366, 1}, {2367, 0}, {2368, 0},
    {2369, 0}, {2370, 0}, {2371, 0}, {2372, 1}, {2373, 1}, {2374, 1},
    {2375, 1}, {2376, 1}, {2377, 1}, {2378, 1}, {2379, 1}, {2380, 1},
    {2381, 1}, {2382, 1}, {2383, 1}, {2384, 1}, {2385, 1}, {2386, 1},
    {2387, 1}, {2388, 1}, {2389, 1}, {2390, 1}, {2391, 1}, {2392, 1},
    {2393, 1}, {2394, 1}, {2395, 1}, {2396, 1}, {2397, 1}, {2398, 0},
    {2399, 1}, {2400, 0}, {2401, 0}, {2402, 0}, {2403, 0}, {2404, 1},
    {2405, 1}, {2406, 1}, {2407, 0}, {2408, 0}, {2409, 1}, {2410, 1},
    {2411, 1}, {2412, 1}, {2413, 1}, {2414, 0}, {2415, 1}, {2416, 1},
    {2417, 1}, {2418, 0}, {2419, 0}, {2420, 0}, {2421, 0}, {2422, 1},
    {2423, 1}, {2424, 1}, {2425, 1}, {2426, 1}, {2427, 0}, {2428, 1},
    {2429, 1}, {2430, 1}, {2431, 0}, {2432, 0}, {2433, 1}, {2434, 1},
    {2435, 0}, {2436, 0}, {2437, 1}, {2438, 1}, {2439, 1}, {2440, 1},
    {2441, 1}, {2442, 1}, {2443, 1}, {2444, 0}, {2445, 1}, {2446, 1},
    {2447, 1}, {2448, 1}, {2449, 1}, {2801, 1}, {2802, 1}, {2803, 1},
    {2804, 0}, {2805, 1}, {2806, 1}, {2807, 1}, {2808, 1}, {2809, 1},
    {2810, 1}, {2811, 1}, {2812, 1}, {2813, 1}, {2814, 1}, {2815, 1},
    {2816, 1}, {2817, 1}, {2818, 0}, {2819, 1}, {2820, 1}, {2821, 1},
};

namespace {

// Codes below the table that rewrite: the set actions of the chunk's
// properties and the editing actions.
const WORD kRewritingLowCodes[] = {4, 6, 8, 10, 17, 21, 23, 25, 30, 32, 34, 40, 42, 44, 48, 49, 54, 55, 68, 69};

constexpr WORD kLinkMatching = 2386;
constexpr WORD kLinkMatchingReadOnlyMode = 2804;
constexpr WORD kAction2819 = 2819;
constexpr WORD kAction2819ReadOnlyMode = 2818;

}  // namespace

const action_parameters* LookupActionParameters(WORD action) {
    int row;
    if (action >= ACTION_TABLE_FIRST_RUN_START && action <= ACTION_TABLE_FIRST_RUN_END) {
        row = action - ACTION_TABLE_FIRST_RUN_START;
    } else if (action >= ACTION_TABLE_SECOND_RUN_START && action <= ACTION_TABLE_SECOND_RUN_END) {
        // The second run starts after the 99 rows of the first: 2801 gives row 0 + 99 = 99 and
        // 2821 gives row 119, the last of 120.
        row = action - ACTION_TABLE_SECOND_RUN_START + (ACTION_TABLE_FIRST_RUN_END - ACTION_TABLE_FIRST_RUN_START + 1);
    } else {
        return nullptr;
    }
    return &action_parameter_table[row];
}

DWORD ActionRewrites(WORD action, WORD mode) {
    // Both actions have 1 in their rows, so this test has to come before the lookup.
    if ((action == kLinkMatching && mode == kLinkMatchingReadOnlyMode) ||
        (action == kAction2819 && mode == kAction2819ReadOnlyMode)) {
        return 0;
    }
    if (action < ACTION_TABLE_FIRST_RUN_START) {
        for (WORD code : kRewritingLowCodes) {
            if (code == action) return 1;
        }
        return 0;
    }
    const action_parameters* row = LookupActionParameters(action);
    // A code in the gap between the runs, such as 2500, or above 2821 has no row and counts as not
    // rewriting.
    return row ? row->rewrites : 0;
}

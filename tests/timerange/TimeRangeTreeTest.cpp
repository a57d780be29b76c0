// The index's B+ tree against an ordered map, through long random runs of
// insertions and removals that split, lend between and join nodes at every
// level, with its lookups and its walk of every node checked on the way.
// The tree is internal to the library (not exported), so its source is
// compiled into this test.
#include "timerange/KWTimeRangeTree.cpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <vector>

namespace {

using kwtr::RangeNode;
using kwtr::SpanEntry;
using kwtr::SpanTree;

// A node of its own for every key the test uses (the tree reads nodes when
// it walks them).
RangeNode* NodeFor(int64_t key) {
  static std::vector<RangeNode> nodes(200010);
  return &nodes.at(static_cast<size_t>(key));
}

void ExpectSame(const SpanTree& tree, const std::map<int64_t, int64_t>& model, int64_t key) {
  const SpanTree::Near near = tree.Around(key);
  const auto after = model.upper_bound(key);
  if (after == model.begin()) {
    EXPECT_FALSE(near.has_pred) << key;
  } else {
    ASSERT_TRUE(near.has_pred) << key;
    EXPECT_EQ(near.pred.key, std::prev(after)->first) << key;
    EXPECT_EQ(near.pred.tick, std::prev(after)->second) << key;
    EXPECT_EQ(near.pred.node, NodeFor(near.pred.key)) << key;
  }
  if (after == model.end()) {
    EXPECT_FALSE(near.has_succ) << key;
  } else {
    ASSERT_TRUE(near.has_succ) << key;
    EXPECT_EQ(near.succ.key, after->first) << key;
  }
}

TEST(TimeRangeTree, MatchesAnOrderedMapThroughGrowthAndShrinking) {
  std::mt19937_64 rng(99);
  for (int round = 0; round < 6; ++round) {
    SpanTree tree;
    std::map<int64_t, int64_t> model;
    const int64_t range = round % 2 == 0 ? 200000 : 3000;  // sparse, and dense with many repeats
    for (int step = 0; step < 60000; ++step) {
      const int64_t key = static_cast<int64_t>(rng() % range);
      // Grow for the first half, then shrink most of the way.
      const bool grow = step < 30000 ? rng() % 4 != 0 : rng() % 4 == 0;
      if (grow) {
        const bool fresh = model.count(key) == 0;
        tree.Insert({key, key + 1, NodeFor(key)});
        if (fresh) model.emplace(key, key + 1);
      } else {
        const auto it = model.lower_bound(key);
        const int64_t victim = it == model.end() ? key : it->first;
        EXPECT_EQ(tree.Erase(victim, NodeFor(victim)), model.erase(victim) == 1) << victim;
      }
      if (step % 97 == 0) ExpectSame(tree, model, static_cast<int64_t>(rng() % (range + 2)) - 1);
    }
    for (int64_t probe = -1; probe <= range; probe += range / 500) ExpectSame(tree, model, probe);
    // Every node, once each, in key order.
    std::vector<RangeNode*> visited, expected;
    tree.ForEachNode([&](RangeNode* n) { visited.push_back(n); });
    for (const auto& kv : model) expected.push_back(NodeFor(kv.first));
    EXPECT_EQ(visited, expected) << "round " << round;
    // Removing with the wrong node, or a missing key, changes nothing.
    if (!model.empty()) {
      EXPECT_FALSE(tree.Erase(model.begin()->first, nullptr));
    }
    EXPECT_FALSE(tree.Erase(range + 5, NodeFor(range + 5)));
    while (!model.empty()) {
      const auto it = std::next(model.begin(), static_cast<long>(rng() % model.size()));
      EXPECT_TRUE(tree.Erase(it->first, NodeFor(it->first)));
      model.erase(it);
    }
    EXPECT_TRUE(tree.Empty());
  }
}

}  // namespace

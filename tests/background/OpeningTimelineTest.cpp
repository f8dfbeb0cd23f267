// The chart of the opening, read back as XML: lanes, animation bars, alpha
// curves and the end marker must say what the panel really did, frame by
// frame on the manual clock.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "BgFixture.h"
#include "background/OpeningTimeline.h"

namespace {

struct Bar {
    std::string animation;
    double start, end;
};
struct Lane {
    std::vector<Bar> bars;
    std::vector<std::pair<double, double>> alpha;  // (x, y) points of the curve
};
struct Chart {
    std::map<std::string, Lane> lanes;
    std::vector<std::string> order;
    std::optional<double> openingEnd;
};

std::string Attr(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

bool Is(xmlNode* node, const char* element, const char* cls) {
    return node->type == XML_ELEMENT_NODE &&
           std::string(reinterpret_cast<const char*>(node->name)) == element &&
           Attr(node, "class") == cls;
}

// Parses the SVG; fails the test when it is not well-formed XML.
Chart Parse(const std::string& svg) {
    Chart chart;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "timeline.svg", nullptr,
                      XML_PARSE_NONET),
        xmlFreeDoc);
    EXPECT_NE(doc, nullptr) << svg;
    if (!doc)
        return chart;
    for (xmlNode* n = xmlDocGetRootElement(doc.get())->children; n; n = n->next) {
        if (Is(n, "line", "opening-end"))
            chart.openingEnd = std::stod(Attr(n, "data-time"));
        if (!Is(n, "g", "lane"))
            continue;
        const std::string name = Attr(n, "data-name");
        chart.order.push_back(name);
        Lane& lane = chart.lanes[name];
        for (xmlNode* c = n->children; c; c = c->next) {
            if (Is(c, "rect", "bar"))
                lane.bars.push_back({Attr(c, "data-animation"), std::stod(Attr(c, "data-start")),
                                     std::stod(Attr(c, "data-end"))});
            if (Is(c, "polyline", "alpha")) {
                std::istringstream points(Attr(c, "points"));
                std::string point;
                while (points >> point) {
                    const auto comma = point.find(',');
                    lane.alpha.emplace_back(std::stod(point.substr(0, comma)),
                                            std::stod(point.substr(comma + 1)));
                }
            }
        }
    }
    return chart;
}

// Guards against a chart that leaves elements out, shows the wrong
// animations or their order, misses a fade, or puts the end of the opening
// anywhere but the first frame at or after 3 s.
TEST(OpeningTimeline, ChartsWhatThePanelPlays) {
    manna::testing::BgFixture bg;
    Main::GameBg::OpeningTimeline timeline(*bg.engine, 4.0);
    auto* panel = bg.AddPanel();
    const float dt = 1.0f / 60.0f;
    std::optional<double> playEnd;  // the end of the first frame with IsPlayEnd
    bg.engine->RunUntil(
        [&] {
            if (!playEnd && panel->IsPlayEnd)
                playEnd = bg.engine->time().time;
            return timeline.complete();
        },
        600, dt);
    ASSERT_TRUE(timeline.complete());
    const Chart chart = Parse(timeline.RenderSvg());

    for (const char* name : {"ground", "flower", "lvzhi", "book1", "curtain", "leaf", "leaf2",
                             "bglight", "booklight_d", "booklight_u", "sweeplight"})
        EXPECT_TRUE(chart.lanes.count(name)) << name;
    const auto& book = chart.lanes.at("book1").bars;
    ASSERT_EQ(book.size(), 2u);
    EXPECT_EQ(book[0].animation, "come");
    EXPECT_LT(book[0].start, 0.05);
    EXPECT_EQ(book[1].animation, "idle");
    EXPECT_DOUBLE_EQ(book[0].end, book[1].start);
    EXPECT_GE(book[1].end, 3.99);
    const auto& ground = chart.lanes.at("ground").bars;
    ASSERT_EQ(ground.size(), 1u);
    EXPECT_EQ(ground[0].animation, "come");

    // The sweep light is hidden until 2.73 s, then shown: its curve steps up
    // (SVG y grows downwards) between those moments only.
    const auto& sweep = chart.lanes.at("sweeplight").alpha;
    ASSERT_GE(sweep.size(), 2u);
    EXPECT_GT(sweep.front().second, sweep.back().second);
    ASSERT_TRUE(chart.openingEnd);
    ASSERT_TRUE(playEnd);
    EXPECT_GE(*playEnd, 3.0);
    EXPECT_NEAR(*chart.openingEnd, *playEnd, 0.0005);
}

// Guards against a chart that claims an end the opening never reached.
TEST(OpeningTimeline, NoMarkerWhenTheOpeningOutlastsTheChart) {
    manna::testing::BgFixture bg;
    Main::GameBg::OpeningTimeline timeline(*bg.engine, 1.0);
    bg.AddPanel();
    bg.engine->RunUntil([&] { return timeline.complete(); }, 300, 1.0f / 60.0f);
    const std::string svg = timeline.RenderSvg();
    EXPECT_FALSE(Parse(svg).openingEnd);
    EXPECT_NE(svg.find("the opening had not ended by 1.000 s"), std::string::npos);
}

}  // namespace

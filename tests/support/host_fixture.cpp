// The test host.
#include "support/host_fixture.h"

#include "module/entry.h"

namespace testing_support {

void HostTest::start(const std::string& script) {
    input_.str(script);
    hostsim::Options options;
    options.entry = &SDS_EntryPoint;
    options.input = &input_;
    options.output = &output_;
    options.errors = &errors_;
    host = std::make_unique<hostsim::Host>(options);
    std::string error;
    ASSERT_TRUE(host->start(error)) << error;
    ASSERT_EQ(host->load(), 1);
}

void HostTest::TearDown() {
    if (!host) return;
    EXPECT_EQ(host->leaks(), 0) << errors();
    EXPECT_EQ(host->misuses(), 0) << errors();
    EXPECT_EQ(host->cells_outstanding(), 0);
    host.reset();
}

void HostTest::place_node(const std::string& number, double x, double y, double z, const std::string& elevation,
                          const std::string& description) {
    host->within_invocation([&] {
        const double at[3] = {x, y, z};
        ASSERT_EQ(sds_command(SDS_TYPE_STRING, "._INSERT", SDS_TYPE_STRING, "KVNODE", SDS_TYPE_POINT3D, at,
                              SDS_TYPE_STRING, "", SDS_TYPE_STRING, "", SDS_TYPE_STRING, number.c_str(),
                              SDS_TYPE_STRING, elevation.c_str(), SDS_TYPE_STRING, description.c_str(), SDS_TYPE_END),
                  SDS_NORMAL);
    });
}

int HostTest::call(const std::string& name) {
    const auto code = host->function_code(name);
    EXPECT_TRUE(code.has_value()) << name << " is not registered";
    return host->invoke(code.value_or(-1));
}

std::string type_of(hostsim::Drawing& drawing, hostsim::EntityId id) { return std::string(drawing.type_of(id)); }

}  // namespace testing_support

// The interface-9 record form, on a synthetic record that has every kind of
// table, so events and constants are converted too.
#include <cstring>

#include "bridge_fixture.h"
#include "entry/plugin_main.h"

namespace {

// Registers hand-made class records with a host of version 2011.9 and inspects what registration
// leaves in them. The first test fills the tables, checks that MyREALRegisterClass swapped them
// for shorter copies, and then asks the host what it read. The second registers a record whose
// tables are absent or have count 0, and the last calls FixProperties directly. Registration
// rewrites the record in place and also writes into the event table, so both have static storage
// and are not const.
void Nop() {}

REALproperty gProps[] = {
    {"group", "Width", "Integer", 6, kREALDirectAccess, kREALDirectAccess, 8, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Name", "String", 6, kREALDirectAccess, kREALDirectAccess, 16, nullptr, 0, nullptr, 0, nullptr},
};
// Three rows against two in gProps, with param values of their own (4, 12, 20), so a copy made
// from the wrong table or with the wrong count is noticed. Label has flags 2 where the others have
// 6, which shows that flags are copied row by row.
REALproperty gSharedProps[] = {
    {"shared", "Count", "Integer", 6, kREALDirectAccess, kREALDirectAccess, 4, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Label", "String", 2, kREALDirectAccess, kREALDirectAccess, 12, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Flag", "Boolean", 6, kREALDirectAccess, kREALDirectAccess, 20, nullptr, 0, nullptr, 0, nullptr},
};
REALmethodDefinition gMethods[] = {
    {reinterpret_cast<REALproc>(&Nop), nullptr, "Ping()", 4, 0, nullptr},
};
// Two entries, so that reading index 1 of the copy also checks the size of a short entry; a wrong
// size would not show at index 0.
REALmethodDefinition gShared[] = {
    {reinterpret_cast<REALproc>(&Nop), nullptr, "SharedPing()", 4, 0, nullptr},
    {reinterpret_cast<REALproc>(&Nop), nullptr, "SharedPong()", 4, 0, nullptr},
};
REALevent gEvents[] = {
    {"Changed()", 0, 0, nullptr},
    {"Closed(reason as Integer)", 0, 0, nullptr},
};
REALconstant gConstants[] = {
    {"kOne = 1", 0, 0, 0, nullptr},
    {"kTwo = 2", 0, 0, 0, nullptr},
};
// Only the address is used, to see that the delegates pointer comes through registration
// unchanged.
int gDelegateMarker = 0;

REALclassDefinition MakeSyntheticRecord() {
  REALclassDefinition r = {};
  r.version = 12;
  r.name = "SyntheticZEK";
  r.dataSize = 20;
  r.properties = gProps;
  r.propertyCount = 2;
  r.methods = gMethods;
  r.methodCount = 1;
  r.events = gEvents;
  r.eventCount = 2;
  r.bindDescriptions = gMethods;  // anything: interface 9 has no bindings
  // gMethods has one entry, so code that followed this count would run past its end. Both binding
  // fields are expected to be cleared.
  r.bindDescriptionCount = 7;
  r.constants = gConstants;
  r.constantCount = 2;
  r.flags = 4;
  r.sharedProperties = gSharedProps;
  r.sharedPropertyCount = 3;
  r.sharedMethods = gShared;
  r.sharedMethodCount = 2;
  r.delegates = &gDelegateMarker;
  r.delegateCount = 3;
  return r;
}

class Interface9Test : public BridgeTest {};

TEST_F(Interface9Test, ShortRecordHoldsShortenedCopiesOfEveryTable) {
  zekrt::HostConfig config;
  config.version = 2011.9;
  StartHost(config);
  // Fatal, because the casts to the short struct types below would misread the tables if another
  // interface version had been chosen.
  ASSERT_EQ(CurrentREALControlVersion, 9);

  // Static storage keeps the record alive beyond the test body, through the fixture's teardown.
  static REALclassDefinition record = MakeSyntheticRecord();
  ASSERT_EQ(MyREALRegisterClass(&record), 1);

  EXPECT_EQ(record.version, 9u);
  // The size goes in as 20 and comes out as 32, while the 0 of the empty record in the next test
  // stays 0.
  EXPECT_EQ(record.dataSize, 32u);
  EXPECT_STREQ(record.name, "SyntheticZEK");

  ASSERT_NE(record.properties, nullptr);
  EXPECT_NE(record.properties, static_cast<void*>(gProps));
  auto* props = static_cast<REALproperty9*>(record.properties);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // This compares pointers, not text: the copy shares its strings with the long table, so those
    // strings must live as long as the copy is used.
    EXPECT_EQ(props[i].name, gProps[i].name);
    EXPECT_EQ(props[i].group, gProps[i].group);
    EXPECT_EQ(props[i].getter, kREALDirectAccess);
    EXPECT_EQ(props[i].setter, kREALDirectAccess);
    EXPECT_EQ(props[i].param, gProps[i].param);
  }

  // The shared properties get their own shortened copy, count unchanged.
  ASSERT_NE(record.sharedProperties, nullptr);
  EXPECT_NE(record.sharedProperties, static_cast<void*>(gSharedProps));
  EXPECT_NE(record.sharedProperties, record.properties);
  EXPECT_EQ(record.sharedPropertyCount, 3u);
  auto* shared_props = static_cast<REALproperty9*>(record.sharedProperties);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shared_props[i].group, gSharedProps[i].group);
    EXPECT_EQ(shared_props[i].name, gSharedProps[i].name);
    EXPECT_EQ(shared_props[i].type, gSharedProps[i].type);
    EXPECT_EQ(shared_props[i].flags, gSharedProps[i].flags);
    EXPECT_EQ(shared_props[i].getter, kREALDirectAccess);
    EXPECT_EQ(shared_props[i].setter, kREALDirectAccess);
    EXPECT_EQ(shared_props[i].param, gSharedProps[i].param);
  }

  auto* methods = static_cast<REALmethodDefinition9*>(record.methods);
  ASSERT_NE(methods, nullptr);
  EXPECT_EQ(methods[0].function, gMethods[0].function);
  EXPECT_EQ(methods[0].declaration, gMethods[0].declaration);
  EXPECT_EQ(methods[0].flags, 4u);
  auto* shared = static_cast<REALmethodDefinition9*>(record.sharedMethods);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared[1].declaration, gShared[1].declaration);

  // Each original event entry points at its copy.
  auto* events = static_cast<REALevent9*>(record.events);
  ASSERT_NE(events, nullptr);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].declaration, gEvents[i].declaration);
    // The link runs from the long entry to the short one, so code that holds an entry of gEvents
    // can still find the copy the host was given.
    EXPECT_EQ(gEvents[i].forSystemUse, reinterpret_cast<uintptr_t>(&events[i]));
  }

  auto* constants = static_cast<REALconstant9*>(record.constants);
  ASSERT_NE(constants, nullptr);
  EXPECT_EQ(constants[1].declaration, gConstants[1].declaration);
  EXPECT_EQ(record.constantCount, 2u);

  EXPECT_EQ(record.bindDescriptions, nullptr);
  EXPECT_EQ(record.bindDescriptionCount, 0u);
  // Fields 26 to 29 are not part of the short form and keep their values.
  EXPECT_EQ(record.delegates, &gDelegateMarker);
  EXPECT_EQ(record.delegateCount, 3u);

  const zekrt::ClassView* view = rt().FindClass("SyntheticZEK");
  ASSERT_NE(view, nullptr);
  // The host read 25 fields, so the delegate fields checked above stayed in the record without
  // reaching it.
  EXPECT_EQ(view->record_fields, 25);
  EXPECT_EQ(view->interface_version, 9u);
  EXPECT_EQ(view->constants, (std::vector<std::string>{"kOne = 1", "kTwo = 2"}));
  ASSERT_EQ(view->shared_methods.size(), 2u);
  EXPECT_EQ(view->shared_methods[1].declaration, "SharedPong()");
  // The host wrote the instance data offset into the class's own record.
  EXPECT_EQ(record.forSystemUse, view->data_offset);
}

TEST_F(Interface9Test, EmptyTablesStayNoneWithTheirCounts) {
  zekrt::HostConfig config;
  config.version = 2011.9;
  StartHost(config);
  static REALclassDefinition record = {};
  record.name = "BareZEK";
  record.methodCount = 0;
  record.constants = gConstants;
  record.constantCount = 0;  // a table with count 0 gives none
  ASSERT_EQ(MyREALRegisterClass(&record), 1);
  EXPECT_EQ(record.dataSize, 0u);
  EXPECT_EQ(record.properties, nullptr);
  EXPECT_EQ(record.methods, nullptr);
  EXPECT_EQ(record.constants, nullptr);
  EXPECT_EQ(record.events, nullptr);
}

// No host is started, so both answers have to come without a host service. The count of 3 with a
// nil table shows that the pointer is tested before a row is read.
TEST(FixProperties, NilTableOrZeroCountGivesNil) {
  EXPECT_EQ(FixProperties(nullptr, 3), nullptr);
  EXPECT_EQ(FixProperties(gProps, 0), nullptr);
}

}  // namespace

// The joystick driver over the console's pins: description and polling.
#include "platform_fixture.h"

#include <vector>

namespace {

// Installs the joystick by autodetection after the base fixture installs the library, and removes
// it before the library is shut down, so every test polls the handheld driver.
class Gp2xJoystick : public installed {
protected:
  void SetUp() override {
    installed::SetUp();
    ASSERT_EQ(install_joystick(JOY_TYPE_AUTODETECT), 0);
  }
  void TearDown() override {
    remove_joystick();
    installed::TearDown();
  }
};

TEST_F(Gp2xJoystick, DescribesOneDigitalStickAndElevenButtons) {
  EXPECT_EQ(joystick_driver, &joystick_gp2x);
  EXPECT_STREQ(joystick_driver->name, "GP2X joystick");
  EXPECT_STREQ(joystick_driver->desc, "GP2X joystick");
  EXPECT_EQ(num_joysticks, 1);

  const JOYSTICK_INFO &j = joy[0];
  EXPECT_EQ(j.flags, JOYFLAG_DIGITAL);
  ASSERT_EQ(j.num_sticks, 1);
  EXPECT_EQ(j.stick[0].flags, JOYFLAG_DIGITAL);
  ASSERT_EQ(j.stick[0].num_axis, 2);
  EXPECT_STREQ(j.stick[0].name, "Thumbstick");
  EXPECT_STREQ(j.stick[0].axis[0].name, "Thumbstick X-axis");
  EXPECT_STREQ(j.stick[0].axis[1].name, "Thumbstick Y-axis");

  // The order here is the driver's button indices, which the poll tests below rely on when they
  // compare button[b] with held.
  const char *names[] = { "B", "X", "Y", "A", "R", "L", "Select", "Start", "Vol Down", "Vol Up", "Click" };
  ASSERT_EQ(j.num_buttons, 11);
  for (int i = 0; i < 11; i++)
    EXPECT_STREQ(j.button[i].name, names[i]) << "button " << i;
}

// One simulated input state and the digital flags it should produce: left and right on the X axis,
// up and down on the Y axis.
struct pins_case {
  const char *what;
  int stick;
  std::vector<int> held;              // buttons held
  int left, right, up, down;
};

TEST_F(Gp2xJoystick, PollReadsDirectionsAndButtons) {
  const pins_case cases[] = {
    { "nothing held", GP2X_SIM_CENTRE, {}, 0, 0, 0, 0 },
    { "up", GP2X_SIM_UP, {}, 0, 0, 1, 0 },
    { "up-left", GP2X_SIM_UP_LEFT, {}, 1, 0, 1, 0 },
    { "left", GP2X_SIM_LEFT, {}, 1, 0, 0, 0 },
    { "down-left", GP2X_SIM_DOWN_LEFT, {}, 1, 0, 0, 1 },
    { "down", GP2X_SIM_DOWN, {}, 0, 0, 0, 1 },
    { "down-right", GP2X_SIM_DOWN_RIGHT, {}, 0, 1, 0, 1 },
    { "right", GP2X_SIM_RIGHT, {}, 0, 1, 0, 0 },
    { "up-right", GP2X_SIM_UP_RIGHT, {}, 0, 1, 1, 0 },
    { "port D buttons", GP2X_SIM_CENTRE, { GP2X_SIM_VOLDOWN, GP2X_SIM_VOLUP, GP2X_SIM_CLICK }, 0, 0, 0, 0 },
    { "shoulders and start with a diagonal", GP2X_SIM_DOWN_RIGHT,
      { GP2X_SIM_L, GP2X_SIM_R, GP2X_SIM_START }, 0, 1, 0, 1 },
    { "every button", GP2X_SIM_LEFT,
      { GP2X_SIM_B, GP2X_SIM_X, GP2X_SIM_Y, GP2X_SIM_A, GP2X_SIM_R, GP2X_SIM_L, GP2X_SIM_SELECT,
        GP2X_SIM_START, GP2X_SIM_VOLDOWN, GP2X_SIM_VOLUP, GP2X_SIM_CLICK }, 1, 0, 0, 0 },
  };
  for (const pins_case &c : cases) {
    SCOPED_TRACE(c.what);
    gp2x_sim_set_stick(c.stick);
    // Every simulated button is released before the case's own ones are pressed, so nothing
    // carries over from the previous case.
    for (int b = 0; b < GP2X_SIM_BUTTONS; b++)
      gp2x_sim_set_button(b, 0);
    for (int b : c.held)
      gp2x_sim_set_button(b, 1);

    ASSERT_EQ(poll_joystick(), 0);
    const JOYSTICK_STICK_INFO &s = joy[0].stick[0];
    EXPECT_EQ(s.axis[0].d1, c.left);
    EXPECT_EQ(s.axis[0].d2, c.right);
    EXPECT_EQ(s.axis[1].d1, c.up);
    EXPECT_EQ(s.axis[1].d2, c.down);
    // The stick is digital, so its positions stay at 0 and only the direction flags move.
    EXPECT_EQ(s.axis[0].pos, 0);
    EXPECT_EQ(s.axis[1].pos, 0);
    for (int b = 0; b < 11; b++) {
      // The expected value is 1 exactly when b appears in held, and 0 otherwise.
      int expected = 0;
      for (int h : c.held)
        expected |= (h == b);
      EXPECT_EQ(joy[0].button[b].b, expected) << "button " << b;
    }
  }
}

TEST_F(Gp2xJoystick, ButtonsFollowTheirOwnPins) {
  // Each button alone: only its own flag follows.
  for (int held = 0; held < 11; held++) {
    for (int b = 0; b < GP2X_SIM_BUTTONS; b++)
      gp2x_sim_set_button(b, b == held);
    poll_joystick();
    for (int b = 0; b < 11; b++)
      EXPECT_EQ(joy[0].button[b].b, b == held ? 1 : 0) << "held " << held << ", button " << b;
  }
}

TEST_F(Gp2xJoystick, PollingReadsTheStickPortOnce) {
  unsigned long before = gp2x_sim_port_m_reads();
  poll_joystick();
  // Exactly one read of the stick port is allowed for each poll.
  EXPECT_EQ(gp2x_sim_port_m_reads() - before, 1u);
}

TEST_F(Gp2xJoystick, HasNoCalibration) {
  // The driver has nothing to calibrate: it gives no name, calibrate fails with -1, and saving and
  // loading data both report 0.
  EXPECT_EQ(joystick_driver->calibrate_name(0), nullptr);
  EXPECT_EQ(joystick_driver->calibrate(0), -1);
  EXPECT_EQ(joystick_driver->save_data(), 0);
  EXPECT_EQ(joystick_driver->load_data(), 0);
  EXPECT_FALSE(joy[0].flags & JOYFLAG_CALIBRATE);
}

}  // namespace

// The game view and the overview map, against the frame they draw.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame_blit.h"

#include "support.h"

namespace {

class GameView : public ::testing::Test {
protected:
  void SetUp() override {
    reset_play();
    make_world();
  }
  void TearDown() override { clean_up_game(); }

  // The map rows the play step would give the world's objects.
  static void settle() {
    for (ISortable *s : actors)
      static_cast<CActor *>(s)->mapRow = (int(s->y) + 7) / 16;
  }

  // The top-left corner of the player's sprite in the frame.
  static std::pair<int, int> player_sprite() {
    for (int y = 0; y < 240; y++)
      for (int x = 0; x < 320; x++)
        if (getpixel(swap_screen, x, y) == PLAYER_SHEET)
          return {x, y};
    return {-1, -1};
  }

  static bool all(BITMAP *bmp, int y, int x0, int x1, int colour) {
    for (int x = x0; x <= x1; x++)
      if (getpixel(bmp, x, y) != colour)
        return false;
    return true;
  }

  // Whether drawing something again onto the frame would change nothing:
  // it is there, as drawn.
  static bool shown(const std::function<void(BITMAP *)> &draw) {
    BITMAP *again = create_bitmap(320, 240);
    blit(swap_screen, again, 0, 0, 0, 0, 320, 240);
    draw(again);
    bool same = true;
    for (int y = 0; y < 240 && same; y++)
      same = memcmp(again->line[y], swap_screen->line[y], 320) == 0;
    destroy_bitmap(again);
    return same;
  }

  static bool any_ink(BITMAP *bmp, int x0, int x1, int y0, int y1) {
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++)
        if (getpixel(bmp, x, y) != 0)
          return true;
    return false;
  }
};

TEST_F(GameView, CameraAtTheStartOfLevelOneAndTheBlackBand) {
  settle();
  CItem *high = add_item(CItem::BRAIN, 200, 100);
  high->z = 20;
  high->mapRow = 6;
  draw_game();

  // Camera (0, -40): the sprite stands 24 pixels above the foot box.
  EXPECT_EQ(player_sprite(), std::make_pair(100, 116));
  // The top row of walls reaches up to row 8; the band hides it to row 30.
  for (int x : {0, 50, 319}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(getpixel(swap_screen, x, 30), 0);
    EXPECT_EQ(getpixel(swap_screen, x, 31), WALL);
  }
  EXPECT_EQ(getpixel(swap_screen, 50, 47), WALL);
  EXPECT_EQ(getpixel(swap_screen, 50, 48), FLOOR);  // row 1, drawn 8 pixels up
  // The first column of tiles stands at the left edge.
  EXPECT_EQ(getpixel(swap_screen, 15, 100), WALL);
  EXPECT_EQ(getpixel(swap_screen, 16, 100), FLOOR);
  // An item's shadow under it, darkened through the lighting table.
  EXPECT_EQ(getpixel(swap_screen, 208, 143), SHADOW);
  EXPECT_EQ(getpixel(swap_screen, 208, 104), ITEM_STRIP);
}

TEST_F(GameView, CameraStopsAtTheEndsOfALargeMap) {
  struct Case {
    double x, y;
    int sx, sy;  // where the sprite's top-left corner lands
  } cases[] = {
      {20, 20, 20, 41},        // left end, top at -45
      {100, 100, 100, 116},    // (0, -40) as on level 1
      {600, 500, 160, 116},    // follows the player
      {1090, 1000, 290, 176},  // right and bottom ends: (800, 800)
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
    reset_play();
    make_world(70, 65);
    player->x = c.x;
    player->y = c.y;
    settle();
    draw_game();
    EXPECT_EQ(player_sprite(), std::make_pair(c.sx, c.sy));
  }
}

TEST_F(GameView, TheFrameDoesNotShowWhatItHeldBefore) {
  // With the sheets' rows kept, as the game keeps them, the rows that the
  // tiles cover are not cleared first: a frame drawn over noise is the frame
  // drawn over black, at the map's top, middle and ends (the see-through
  // bottom row), with a tile whose frame has mask pixels in view.
  frame_blit::keep_rows_of(gfx);
  // A floor frame with a hole in the upper half of its cell, which the tile
  // below does not reach.
  BITMAP *holed = create_bitmap(16, 24);
  clear_to_color(holed, FLOOR);
  rectfill(holed, 4, 9, 11, 14, 0);
  frame_blit::keep_rows(holed);
  const double spots[][2] = {{100, 100}, {600, 500}, {1090, 1000}, {20, 20}};
  for (auto &p : spots) {
    SCOPED_TRACE(::testing::Message() << p[0] << ", " << p[1]);
    reset_play();
    make_world(70, 65);
    gameMap->tiles[p[0] < 160 ? 3 : int(p[0]) / 16][int(p[1]) / 16 + 2]->bitmap = holed;
    player->x = p[0];
    player->y = p[1];
    add_item(CItem::BRAIN, int(p[0]) + 30, int(p[1]) + 4);
    settle();
    std::vector<unsigned char> frames[3];
    for (int k = 0; k < 3; k++) {
      unsigned s = 77 + k;
      for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
          s = s * 1103515245u + 12345u;
          swap_screen->line[y][x] = k == 0 ? 0 : (unsigned char)(s >> 16);
        }
      draw_game();
      for (int y = 0; y < 240; y++)
        frames[k].insert(frames[k].end(), swap_screen->line[y], swap_screen->line[y] + 320);
    }
    EXPECT_TRUE(frames[0] == frames[1]);
    EXPECT_TRUE(frames[0] == frames[2]);
  }
  frame_blit::drop_all_rows();
  destroy_bitmap(holed);
}

TEST_F(GameView, BarsAndIcons) {
  struct Case {
    int brain_time, actors, zombies;
    int reload_fill;  // pixels of gfx[1] from x 32
    int zombie_fill;  // pixels of gfx[2] ending at x 291; -1: no zombie bar
    int super_brains;
  } cases[] = {
      {100, 0, 0, 0, -1, 0},
      {0, 4, 1, 100, 25, 7},
      {40, 13, 13, 60, 100, 42},
      {2, 3, 0, 98, 0, 99},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.brain_time << " " << c.actors << " " << c.zombies);
    reset_play();
    make_world();
    brain_time = c.brain_time;
    actor_count = c.actors;
    zombie_count = c.zombies;
    brain_level = c.super_brains;
    draw_game();

    const int y = 231;
    EXPECT_TRUE(all(swap_screen, y, 32, 31 + c.reload_fill, BAR1));
    EXPECT_TRUE(all(swap_screen, y, 32 + c.reload_fill, 131, BAR2));
    if (c.zombie_fill < 0) {
      EXPECT_NE(getpixel(swap_screen, 192, y), BAR1);
      EXPECT_NE(getpixel(swap_screen, 291, y), BAR2);
    } else {
      EXPECT_TRUE(all(swap_screen, y, 192, 291 - c.zombie_fill, BAR1));
      EXPECT_TRUE(all(swap_screen, y, 292 - c.zombie_fill, 291, BAR2));
    }
    EXPECT_EQ(getpixel(swap_screen, 165, 210), ICON18);
    EXPECT_EQ(getpixel(swap_screen, 1, 216), ICON3);
    EXPECT_EQ(getpixel(swap_screen, 1, 176), ICON5);
    const std::string count = std::to_string(c.super_brains);
    EXPECT_TRUE(shown([&](BITMAP *b) { textoutline(b, hud_font(), count.c_str(), 8, 190, 6); }));
  }
}

TEST_F(GameView, PauseBandAndBanners) {
  enum Which { PAUSE, NAME, COMPLETE, OVER };
  struct Case {
    Which which;
    int counter;
    int top, bottom;
    int text_y;  // the banner's text row; the pause texts stand at 100 and 120
  } cases[] = {
      {PAUSE, 1, 116, 124, 0},      {PAUSE, 7, 92, 148, 0},       {PAUSE, 8, 90, 150, 0},
      {PAUSE, 100, 90, 150, 0},     {NAME, 200, 90, 150, 110},    {NAME, 60, 90, 150, 110},
      {NAME, 59, 91, 149, 110},     {NAME, 1, 120, 120, 110},     {COMPLETE, 1, 120, 120, 110},
      {COMPLETE, 59, 91, 149, 110}, {COMPLETE, 500, 90, 150, 110}, {OVER, 199, 90, 150, 110},
      {OVER, 250, 40, 100, 60},     {OVER, 290, 0, 60, 20},       {OVER, 900, 0, 60, 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "band " << c.which << " at " << c.counter);
    reset_play();
    make_world();
    switch (c.which) {
      case PAUSE: game_is_paused = c.counter; break;
      case NAME: show_level_name = c.counter; break;
      case COMPLETE: level_complete = c.counter; break;
      case OVER: game_over = c.counter; break;
    }
    draw_game();
    auto rows = rows_of(swap_screen, 319, DARK);
    EXPECT_EQ(rows, std::make_pair(c.top, c.bottom));
    EXPECT_TRUE(all(swap_screen, (c.top + c.bottom) / 2, 0, 0, DARK));
    if (c.which == PAUSE) {
      EXPECT_TRUE(shown([](BITMAP *b) { textout_centre_ex(b, hud_font(), "GAME PAUSED", 160, 100, -1, -1); }));
      EXPECT_TRUE(shown(
          [](BITMAP *b) { textout_centre_ex(b, hud_font(), "X TO QUIT - B TO CONTINUE", 160, 120, -1, -1); }));
    } else {
      const char *text = c.which == OVER ? "GAME OVER" : c.which == COMPLETE ? "LEVEL COMPLETE" : levelNames[0];
      EXPECT_TRUE(shown([&](BITMAP *b) { textwave(b, hud_font(), text, 160, c.text_y, 8, 1); }));
    }
  }
}

TEST_F(GameView, GameOverBannerTakesPrecedence) {
  game_over = 250;
  level_complete = 30;
  show_level_name = 100;
  draw_game();
  EXPECT_EQ(rows_of(swap_screen, 319, DARK), std::make_pair(40, 100));
}

TEST_F(GameView, OverviewMapAreaAndMarks) {
  show_map = 1;
  CActor *z = add_actor(CActor::ZOMBIE, 200, 100);
  add_actor(CActor::HUMAN, 100, 180);
  add_item(CItem::BRAIN_PACK, 200, 180);
  draw_game();

  EXPECT_EQ(getpixel(swap_screen, 2, 2), MAP_WALL);
  EXPECT_EQ(getpixel(swap_screen, 41, 31), MAP_WALL);
  EXPECT_EQ(getpixel(swap_screen, 4, 4), MAP_FLOOR);
  for (auto p : {std::make_pair(42, 20), std::make_pair(20, 32), std::make_pair(1, 1)}) {
    int c = getpixel(swap_screen, p.first, p.second);
    EXPECT_TRUE(c != MAP_WALL && c != MAP_FLOOR) << p.first << ", " << p.second;
  }

  // The player at (100, 100) marks (13, 13): a cross over (13, 13)-(16, 16).
  for (int y = 13; y <= 16; y++)
    for (int x = 13; x <= 16; x++) {
      bool corner = (x == 13 || x == 16) && (y == 13 || y == 16);
      EXPECT_EQ(getpixel(swap_screen, x, y) == 24, !corner) << x << ", " << y;
    }
  EXPECT_EQ(getpixel(swap_screen, 28, 15), 27);  // zombie at map (26, 13)
  EXPECT_EQ(getpixel(swap_screen, 15, 25), 21);  // human at map (13, 23)
  EXPECT_EQ(getpixel(swap_screen, 28, 25), 37);  // pack at map (26, 23)

  // A zombified player keeps its colour; an item's dot lies over the cross.
  player->type = CActor::ZOMBIE;
  z->type = CActor::HUMAN;
  add_item(CItem::BRAIN, 100, 100);
  draw_game();
  EXPECT_EQ(getpixel(swap_screen, 13, 14), 24);
  EXPECT_EQ(getpixel(swap_screen, 15, 15), 39);
  EXPECT_EQ(getpixel(swap_screen, 16, 16), 39);
  EXPECT_EQ(getpixel(swap_screen, 28, 15), 21);
}

TEST_F(GameView, OverviewMapOfTheLargestLevel) {
  clean_up_game();
  make_world(70, 65);
  show_map = 1;
  draw_game();
  EXPECT_EQ(getpixel(swap_screen, 2, 2), MAP_WALL);
  EXPECT_EQ(getpixel(swap_screen, 141, 131), MAP_WALL);
  EXPECT_EQ(getpixel(swap_screen, 139, 129), MAP_FLOOR);
  EXPECT_NE(getpixel(swap_screen, 142, 131), MAP_WALL);
  EXPECT_NE(getpixel(swap_screen, 141, 132), MAP_WALL);
}

// A mark reaching past the map's picture is cut at its edge: nothing of it
// lands on the frame outside the map's area.
TEST_F(GameView, OverviewMarksAreCutAtTheMapsEdge) {
  show_map = 1;
  add_actor(CActor::ZOMBIE, 319, 239);       // marks (40, 30): its upper-left quarter shows
  add_actor(CActor::HUMAN, -15, -15);        // marks (0, 0): its lower-right quarter shows
  add_item(CItem::BRAIN_PACK, 319, 100);     // a dot at (40, 13): wholly outside
  draw_game();

  // The 20x15 map covers frame pixels (2, 2) to (41, 31).
  for (auto p : {std::make_pair(40, 31), std::make_pair(41, 31), std::make_pair(41, 30)})
    EXPECT_EQ(getpixel(swap_screen, p.first, p.second), 27) << p.first << ", " << p.second;
  for (auto p : {std::make_pair(42, 31), std::make_pair(43, 31), std::make_pair(42, 30),
                 std::make_pair(41, 32), std::make_pair(40, 32), std::make_pair(41, 33)})
    EXPECT_NE(getpixel(swap_screen, p.first, p.second), 27) << p.first << ", " << p.second;

  for (auto p : {std::make_pair(2, 2), std::make_pair(3, 2), std::make_pair(2, 3)})
    EXPECT_EQ(getpixel(swap_screen, p.first, p.second), 21) << p.first << ", " << p.second;
  for (auto p : {std::make_pair(1, 2), std::make_pair(0, 2), std::make_pair(2, 1),
                 std::make_pair(2, 0), std::make_pair(1, 1)})
    EXPECT_NE(getpixel(swap_screen, p.first, p.second), 21) << p.first << ", " << p.second;

  for (int x = 42; x <= 43; x++)
    for (int y = 15; y <= 16; y++)
      EXPECT_NE(getpixel(swap_screen, x, y), 37) << x << ", " << y;
}

// The overview map against the picture the library makes of it: the cells
// drawn into a map-sized sprite that draw_trans_sprite lays over the frame
// at (2, 2), then the marks on the cleared sprite laid over that; with a
// translucency table whose mix depends on both colours, under clips that
// cut the map or miss it.
TEST_F(GameView, OverviewMapBlendsAsTheLibrarysTranslucentSpriteOfIt) {
  static COLOR_MAP saved;
  saved = trans_map;
  for (int a = 0; a < PAL_SIZE; a++)
    for (int b = 0; b < PAL_SIZE; b++)
      trans_map.data[a][b] = (unsigned char)((a * 37 + b * 11 + 3) & 255);
  for (auto t : {std::make_pair(5, 5), std::make_pair(6, 5), std::make_pair(12, 9)})
    gameMap->tiles[t.first][t.second]->solid = 1;
  add_actor(CActor::ZOMBIE, 200, 100);
  add_item(CItem::BRAIN, 60, 150);
  const int w = gameMap->width, h = gameMap->height;

  struct Clip {
    const char *what;
    int on, x1, y1, x2, y2;
  } clips[] = {
      {"whole frame", 1, 0, 0, 319, 239},
      {"cutting the map", 1, 9, 7, 30, 20},
      {"missing the map", 1, 100, 100, 200, 200},
      {"clipping off", 0, 9, 7, 12, 12},
  };
  BITMAP *ref = create_bitmap(320, 240), *sprite = create_bitmap(2 * w, 2 * h);
  for (const Clip &c : clips) {
    for (BITMAP *b : {swap_screen, ref}) {
      for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) putpixel(b, x, y, (x * 3 + y * 5) & 255);
      set_clip_rect(b, c.x1, c.y1, c.x2, c.y2);
      set_clip_state(b, c.on);
    }
    draw_map();

    for (int i = 0; i < w; i++)
      for (int j = 0; j < h; j++)
        rect(sprite, 2 * i, 2 * j, 2 * i + 1, 2 * j + 1, gameMap->isWall(16 * i, 16 * j) ? 2 : 5);
    color_map = &trans_map;
    draw_trans_sprite(ref, sprite, 2, 2);
    clear_bitmap(sprite);
    for (ISortable *s : actors) {
      const int p = (2 * int(s->x) + 16) / 16, q = (2 * int(s->y) + 16) / 16;
      const int colour = s == player ? 24 : static_cast<CActor *>(s)->type == CActor::ZOMBIE ? 27 : 21;
      rect(sprite, p - 2, q - 1, p + 1, q, colour);
      rect(sprite, p - 1, q - 2, p, q + 1, colour);
    }
    for (ISortable *s : items) {
      const int p = (2 * int(s->x) + 16) / 16, q = (2 * int(s->y) + 16) / 16;
      rect(sprite, p, q, p + 1, q + 1, static_cast<CItem *>(s)->type == CItem::BRAIN_PACK ? 37 : 39);
    }
    draw_sprite(ref, sprite, 2, 2);

    for (int y = 0; y < 240; y++)
      for (int x = 0; x < 320; x++)
        ASSERT_EQ(getpixel(swap_screen, x, y), getpixel(ref, x, y)) << c.what << ": " << x << ", " << y;
  }
  set_clip_rect(swap_screen, 0, 0, 319, 239);
  set_clip_state(swap_screen, 1);
  destroy_bitmap(ref);
  destroy_bitmap(sprite);
  trans_map = saved;
}

TEST_F(GameView, TitleWordHiddenWhileTheOverviewMapShows) {
  for (int shown = 0; shown < 2; shown++) {
    SCOPED_TRACE(shown);
    show_map = shown;
    draw_game();
    EXPECT_EQ(any_ink(bar_screen, 0, 110, 0, 29), !shown);  // "Quillmoor"
    EXPECT_TRUE(any_ink(bar_screen, 128, 191, 0, 6));       // "Score: 0"
    EXPECT_TRUE(any_ink(bar_screen, 252, 315, 0, 6));       // "Level: 1"
  }
}

TEST_F(GameView, TextWaveRidesOnTheWaves) {
  BITMAP *got = create_bitmap(120, 80), *want = create_bitmap(120, 80);
  struct Case {
    const char *text;
    int centre;
    int x[2], y[2];  // where each character lands, at tick 0
  } cases[] = {
      {"AB", 0, {50, 58}, {62, 61}},
      {"AB", 1, {42, 50}, {62, 61}},
      {"", 1, {}, {}},
  };
  game_count = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    clear_bitmap(got);
    clear_bitmap(want);
    textwave(got, font, c.text, 50, 50, 8, c.centre);
    for (size_t i = 0; i < strlen(c.text); i++) {
      char one[2] = {c.text[i], 0};
      textout_ex(want, font, one, c.x[i], c.y[i], -1, -1);
    }
    bool same = true;
    for (int y = 0; y < 80; y++)
      same &= memcmp(got->line[y], want->line[y], 120) == 0;
    EXPECT_TRUE(same);
  }
  destroy_bitmap(got);
  destroy_bitmap(want);
}

}  // namespace

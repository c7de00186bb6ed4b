// The rules of play: every actor and item moves once, zombies infect, brains
// cure, packs are collected, the score runs, and a level or a game ends.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>

#include "CActor.h"
#include "CItem.h"
#include "game.h"
#include "play_rules.h"
#include "whole.h"

namespace {

BITMAP *sheet(int n) { return (BITMAP *)gfx[n].dat; }

CItem *make_item(CItem::EItemType kind, int x, int y) {
  CItem *it = new CItem(kind);
  it->setFrames(sheet(10), kind == CItem::BRAIN_PACK ? 8 : 4 * kind);
  it->x = x;
  it->y = y;
  return it;
}

// An item bursting from the ground at about 5 pixels a step, in one of 256
// directions.
CItem *scattered(CItem::EItemType kind, int x, int y) {
  CItem *it = make_item(kind, x, y);
  it->z = 0.0;
  it->vz = 3.0;
  fixed a = itofix(rand() % 256);
  it->vx = fixtof(5 * fixcos(a));
  it->vy = fixtof(5 * fixsin(a));
  return it;
}

struct Step {
  std::list<ISortable *> fresh;  // items made while one actor is processed
  bool no_cure = true;
};

// Zombie a cured by item it. Returns true when the item is used up.
bool cure(Step &step, CActor *a, CItem *it) {
  if (a->cured)
    return false;
  const int ix = int(it->x), iy = int(it->y);
  if (it->type == CItem::SUPER_BRAIN) {
    for (int k = 0; k < 3; k++) {
      step.fresh.push_back(scattered(CItem::BRAIN, ix, iy));
      play_sound(2, ix, iy);
    }
  }
  score += 100 * level;
  a->infected = 0;
  a->immunity = 50;
  a->cured = 1;
  play_sound(7, int(a->x), int(a->y));
  if (level > 3) {
    int r = rand();
    if (r % 100 > 90 - 5 * level && a != player)
      step.fresh.push_back(scattered(CItem::BRAIN_PACK, ix, iy));
  }
  step.no_cure = false;
  return true;
}

// What item it does to actor a on contact. Returns true when it is used up.
bool contact(Step &step, CActor *a, CItem *it) {
  switch (it->type) {
    case CItem::BRAIN_PACK:
      if (a != player)
        return false;
      play_sound(7, int(a->x), int(a->y));
      brain_level = std::min(brain_level + 2, 99);
      return true;
    case CItem::SUPER_BRAIN:
      if (a->type == CActor::ZOMBIE)
        return cure(step, a, it);
      if (a == player)
        return false;
      // A human takes it and hands out brains of its own.
      play_sound(7, int(a->x), int(a->y));
      a->brains += level > 7 ? 1 : 2;
      step.fresh.push_back(scattered(CItem::BRAIN, int(a->x), int(a->y)));
      play_sound(2, int(a->x), int(a->y));
      return true;
    default:
      return a->type == CActor::ZOMBIE && cure(step, a, it);
  }
}

void move_actor(Step &step, CActor *a) {
  actor_count++;
  int r = a->update(gameMap, &actors);

  if (r && game_over == 0) {
    CItem *b = make_item(r == 1 ? CItem::BRAIN : CItem::SUPER_BRAIN, int(a->x), int(a->y));
    b->z = 10.0;
    step.fresh.push_back(b);
    play_sound(2, int(a->x), int(a->y));
  }

  if (a->infected) {
    a->type = CActor::ZOMBIE;
    a->setFrames(sheet(a == player ? 17 : 16));
  }
  if (a->cured && game_over == 0) {
    if (a == player) {
      a->type = CActor::PLAYER;
      a->setFrames(sheet(12));
    } else {
      a->type = CActor::HUMAN;
      a->setFrames(sheet(9));
    }
  }
  if (a->type == CActor::ZOMBIE)
    zombie_count++;

  // The actor stays where it is while the items touch it.
  const int ax = whole(a->x), ay = whole(a->y);
  for (auto i = items.begin(); i != items.end();) {
    CItem *it = static_cast<CItem *>(*i);
    if (it->collide(ax, ay) && contact(step, a, it)) {
      delete it;
      i = items.erase(i);
    } else {
      ++i;
    }
  }

  items.splice(items.end(), step.fresh);
}

// Lowers the playing volume with a counter; the music stops at 0.
void fade_music(int counter) {
  double v = music_vol - 0.005 * counter;
  if (v < 0)
    v = 0;
  if (v > 0)
    set_music_volume(v);
  else
    stop_music();
}

void end_of_game() {
  stop_music();
  Thisc post;
  memset(&post, 0, sizeof post);
  post.score = score;
  post.level = level;
  if (qualify_hisc_table(hiscores, post) && !i_am_a_cheat) {
    FONT *f = (FONT *)gfx[8].dat;
    play_sound(4, 0, 0);
    rectfill(swap_screen, 0, 91, 319, 149, 0);
    textout_centre_ex(swap_screen, f, "HIGH SCORE! ENTER YOUR NAME:", 160, 100, -1, 0);
    get_string(swap_screen, post.name, 16, f, 0, 120, -1);
    enter_hisc_table(hiscores, post);
    sort_hisc_table(hiscores);
    game_state = 11;
  }
  fade_out(16);
}

}  // namespace

void play_rules() {
  if (brain_time)
    brain_time = std::max(brain_time - 2, 0);

  Step step;
  zombie_count = 0;
  actor_count = 0;
  for (ISortable *s : actors)
    move_actor(step, static_cast<CActor *>(s));

  int brains_in_play = 0;
  for (auto i = items.begin(); i != items.end();) {
    CItem *it = static_cast<CItem *>(*i);
    if (it->type != CItem::BRAIN_PACK)
      brains_in_play++;
    if (it->update(gameMap, nullptr) < 0) {
      delete it;
      i = items.erase(i);
    } else {
      ++i;
    }
  }

  if (level_complete && bonus)
    bonus--;

  if (game_over == 0 && level_complete == 0) {
    tick_count++;
    if (tick_count > 50 && player->type != CActor::ZOMBIE) {
      tick_count = 0;
      score += level;
    }
    if (step.no_cure && brains_in_play == 0 && player->type == CActor::ZOMBIE)
      game_over = 1;
    if (zombie_count == 0)
      level_complete = 1;
  } else {
    // With the world cleared by the quit keys there is no player to hear.
    const int px = player ? int(player->x) : 0;
    const int py = player ? int(player->y) : 0;
    if (game_over == 1)
      play_sound(3, px, py);
    if (level_complete == 1)
      play_sound(5, px, py);
    if (game_over) {
      game_over++;
      fade_music(game_over);
    }
    if (level_complete) {
      level_complete++;
      fade_music(level_complete);
    }
  }

  if (game_state == 10)
    end_of_game();
}

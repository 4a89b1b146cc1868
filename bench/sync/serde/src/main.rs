//! Reads a /v3/sync response through serde_json into structs of the response's shape (rooms by
//! membership, state, timeline, ephemeral and account data events, unread counts, global account
//! data, to-device, device lists), each event kept as a parsed `serde_json::Value`, the way our
//! sync model keeps events as parsed JSON. Prints the median time of one parse.
//! Usage: bench_sync_serde <response.json> <iterations>
// The structs mirror the whole response; the program reads only a few of their fields.
#![allow(dead_code)]

use serde_derive::Deserialize;
use serde_json::Value;
use std::collections::BTreeMap;
use std::time::Instant;

#[derive(Deserialize, Default)]
#[serde(default)]
struct EventList {
    events: Vec<Value>,
}

#[derive(Deserialize, Default)]
#[serde(default)]
struct Timeline {
    events: Vec<Value>,
    limited: bool,
    prev_batch: Option<String>,
}

#[derive(Deserialize, Default)]
#[serde(default)]
struct UnreadCounts {
    notification_count: u64,
    highlight_count: u64,
}

#[derive(Deserialize, Default)]
#[serde(default)]
struct RoomSummary {
    #[serde(rename = "m.heroes")]
    heroes: Option<Vec<String>>,
    #[serde(rename = "m.joined_member_count")]
    joined_member_count: Option<u64>,
    #[serde(rename = "m.invited_member_count")]
    invited_member_count: Option<u64>,
}

#[derive(Deserialize, Default)]
#[serde(default)]
struct JoinedRoom {
    summary: RoomSummary,
    state: EventList,
    timeline: Timeline,
    ephemeral: EventList,
    account_data: EventList,
    unread_notifications: Option<UnreadCounts>,
    unread_thread_notifications: BTreeMap<String, UnreadCounts>,
}

#[derive(Deserialize, Default)]
#[serde(default)]
struct InvitedRoom {
    invite_state: EventList,
}

#[derive(Deserialize, Default)]
#[serde(default)]
struct KnockedRoom {
    knock_state: EventList,
}

#[derive(Deserialize, Default)]
#[serde(default)]
struct LeftRoom {
    state: EventList,
    timeline: Timeline,
    account_data: EventList,
}

#[derive(Deserialize, Default)]
#[serde(default)]
struct SyncRooms {
    join: BTreeMap<String, JoinedRoom>,
    invite: BTreeMap<String, InvitedRoom>,
    leave: BTreeMap<String, LeftRoom>,
    knock: BTreeMap<String, KnockedRoom>,
}

#[derive(Deserialize, Default)]
#[serde(default)]
struct DeviceLists {
    changed: Vec<String>,
    left: Vec<String>,
}

#[derive(Deserialize)]
struct SyncResponse {
    next_batch: String,
    #[serde(default)]
    rooms: SyncRooms,
    #[serde(default)]
    account_data: EventList,
    #[serde(default)]
    presence: EventList,
    #[serde(default)]
    to_device: EventList,
    #[serde(default)]
    device_lists: DeviceLists,
    #[serde(default)]
    device_one_time_keys_count: BTreeMap<String, u64>,
    #[serde(default)]
    device_unused_fallback_key_types: Option<Vec<String>>,
}

// Events held by the parsed response, so that the parse cannot be optimised away.
fn events(r: &SyncResponse) -> usize {
    let rooms: usize = r
        .rooms
        .join
        .values()
        .map(|j| {
            j.state.events.len()
                + j.timeline.events.len()
                + j.ephemeral.events.len()
                + j.account_data.events.len()
        })
        .sum();
    rooms + r.account_data.events.len() + r.presence.events.len() + r.to_device.events.len()
}

fn main() {
    let args: Vec<String> = std::env::args().collect();
    if args.len() < 2 {
        eprintln!("usage: bench_sync_serde <response.json> [iterations]");
        std::process::exit(2);
    }
    let text = std::fs::read(&args[1]).unwrap_or_else(|e| {
        eprintln!("bench_sync_serde: reading {} failed: {}", args[1], e);
        std::process::exit(1);
    });
    let iterations: usize = args.get(2).and_then(|s| s.parse().ok()).unwrap_or(10).max(1);

    let mut times = Vec::with_capacity(iterations);
    let mut rooms = 0;
    let mut count = 0;
    for _ in 0..iterations {
        let start = Instant::now();
        let parsed: SyncResponse = match serde_json::from_slice(&text) {
            Ok(r) => r,
            Err(e) => {
                eprintln!("bench_sync_serde: parse failed: {}", e);
                std::process::exit(1);
            }
        };
        times.push(start.elapsed().as_secs_f64() * 1e3);
        // Reading the result keeps the parse from being optimised away.
        rooms = parsed.rooms.join.len();
        count = events(&parsed);
        // Dropped outside the timed part, as the C++ side does not time its destructors either.
        drop(parsed);
    }
    times.sort_by(|a, b| a.partial_cmp(b).unwrap());
    let median = times[times.len() / 2];
    println!(
        "parse-ms {:.3} rooms {} events {} bytes {}",
        median,
        rooms,
        count,
        text.len()
    );
}

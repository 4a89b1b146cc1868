//! Reads and writes the benchmark's timeline messages and room list items through serde_json,
//! with structs that mirror the records' keys, then parses and writes the same files (and the sync
//! response, when the directory holds one) as a generic `serde_json::Value`, and prints MB/s for
//! each: "read|write <set> <MB/s>" for the records, "vread|vwrite <set> <MB/s>" for the values.
//! Usage: bench_json_serde <dir with messages.json and rooms.json [and sync.json]> <iterations>
use serde_derive::{Deserialize, Serialize};
use std::time::Instant;

type Opt<T> = Option<T>;
// Nested records the benchmark never fills: always null on both sides.
type Unused = Option<serde_json::Value>;

fn is_false(b: &bool) -> bool {
    !*b
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "snake_case")]
enum AgentTurnStatus {
    InProgress,
    WaitingForUser,
    Completed,
    Failed,
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "lowercase")]
enum MessageSendState {
    Sent,
    Sending,
    Failed,
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "lowercase")]
enum UnreadMentionKind {
    Personal,
    Room,
}

#[derive(Serialize, Deserialize)]
#[serde(tag = "kind", rename_all = "camelCase")]
enum RoomLatestPreview {
    Text { body: String },
    MeetingMinutesReady { body: String },
    MeetingMinutesFailed { body: String },
    MeetingMinutesNoTranscript { body: String },
    Process,
    Media { msgtype: String, filename: Opt<String> },
    Redacted,
    Encrypted,
    Unsupported { msgtype: String },
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
struct RoomWorkspace {
    id: String,
    name: String,
    description: Opt<String>,
    source_path: Opt<String>,
    bridge_provider: Opt<String>,
    tunnel_id: Opt<String>,
    source_type: Opt<String>,
    source_id: Opt<String>,
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
struct RoomAvatarMember {
    user_id: String,
    display_name: Opt<String>,
    avatar_url: Opt<String>,
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
struct RoomInvitationDetails {
    inviter_user_id: Opt<String>,
    inviter_display_name: Opt<String>,
    inviter_avatar_url: Opt<String>,
    reason: Opt<String>,
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
struct RoomSummary {
    room_id: String,
    name: Opt<String>,
    avatar_url: Opt<String>,
    #[serde(default, skip_serializing_if = "Vec::is_empty")]
    avatar_members: Vec<RoomAvatarMember>,
    topic: Opt<String>,
    canonical_alias: Opt<String>,
    workspace: Opt<RoomWorkspace>,
    workspaces: Vec<RoomWorkspace>,
    invitation: Opt<RoomInvitationDetails>,
    membership: String,
    invitation_unavailable: bool,
    latest_event_id: Opt<String>,
    latest_body: Opt<String>,
    latest_preview: Opt<RoomLatestPreview>,
    latest_sender: Opt<String>,
    latest_sender_display_name: Opt<String>,
    latest_is_own: bool,
    latest_mentions_room: bool,
    latest_send_state: MessageSendState,
    latest_send_state_retryable: bool,
    latest_ts: Opt<i64>,
    active_member_count: u64,
    unread_count: u64,
    unread_mention_count: u64,
    #[serde(skip_serializing_if = "Option::is_none")]
    unread_mention_kind: Opt<UnreadMentionKind>,
    has_unread_thread: bool,
    unread_agent_turn_status: Opt<AgentTurnStatus>,
    is_direct: bool,
    is_service_notification: bool,
    direct_user_id: Opt<String>,
    is_encrypted: bool,
    is_muted: bool,
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
struct MessageMentionsDto {
    #[serde(default, skip_serializing_if = "Vec::is_empty")]
    user_ids: Vec<String>,
    #[serde(default, skip_serializing_if = "is_false")]
    room: bool,
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
struct TimelineMedia {
    source: Opt<String>,
    filename: Opt<String>,
    mimetype: Opt<String>,
    size: Opt<u64>,
    width: Opt<u64>,
    height: Opt<u64>,
    duration_ms: Opt<u64>,
    thumbnail_source: Opt<String>,
    thumbnail_mimetype: Opt<String>,
    thumbnail_width: Opt<u64>,
    thumbnail_height: Opt<u64>,
}

#[derive(Serialize, Deserialize)]
#[serde(tag = "kind", rename_all = "camelCase")]
enum TimelineMessageContent {
    Text,
    ServiceNotification(serde_json::Value),
    Meeting(serde_json::Value),
    BotCard(serde_json::Value),
    Image {
        media: TimelineMedia,
        width: Opt<u64>,
        height: Opt<u64>,
        blurhash: Opt<String>,
    },
    File {
        media: TimelineMedia,
    },
    Redacted,
    Unsupported {
        fallback: String,
    },
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
struct TimelineReaction {
    key: String,
    count: u32,
    sender_ids: Vec<String>,
    has_own_reaction: bool,
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
struct TimelineReplySummary {
    event_id: String,
    sender: Opt<String>,
    sender_display_name: Opt<String>,
    dingtalk_relay_owner_id: Opt<String>,
    body: Opt<String>,
    preview: Opt<RoomLatestPreview>,
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
struct RoomThreadSummary {
    room_id: String,
    thread_root_event_id: String,
    topic: Opt<String>,
    root_body: Opt<String>,
    root_preview: Opt<RoomLatestPreview>,
    root_sender: Opt<String>,
    root_sender_display_name: Opt<String>,
    root_sender_avatar_url: Opt<String>,
    root_dingtalk_relay_owner_id: Opt<String>,
    root_ts: Opt<i64>,
    first_reply_sender: Opt<String>,
    first_reply_sender_display_name: Opt<String>,
    first_reply_sender_avatar_url: Opt<String>,
    first_reply_dingtalk_relay_owner_id: Opt<String>,
    first_reply_is_own: bool,
    latest_event_id: Opt<String>,
    latest_body: Opt<String>,
    latest_preview: Opt<RoomLatestPreview>,
    latest_sender: Opt<String>,
    latest_sender_display_name: Opt<String>,
    latest_sender_avatar_url: Opt<String>,
    latest_dingtalk_relay_owner_id: Opt<String>,
    latest_is_own: bool,
    latest_mentions_room: bool,
    latest_send_state: MessageSendState,
    latest_send_state_retryable: bool,
    latest_ts: Opt<i64>,
    reply_count: u32,
    unread_count: Opt<u64>,
    unread_mention_count: u64,
    unread_mention_kind: Opt<UnreadMentionKind>,
    current_user_participated: Opt<bool>,
    unread_agent_turn_status: Opt<AgentTurnStatus>,
    agent_turn_status: Opt<AgentTurnStatus>,
    stage_conclusion: Unused,
}

#[derive(Serialize, Deserialize)]
#[serde(rename_all = "camelCase")]
struct TimelineMessage {
    item_id: String,
    event_id: String,
    render_key: String,
    room_id: String,
    sender: String,
    sender_display_name: Opt<String>,
    sender_avatar_url: Opt<String>,
    origin_server_ts: i64,
    display_order_ts: i64,
    local_origin: bool,
    event_type: String,
    msgtype: Opt<String>,
    body: String,
    formatted_body: Opt<String>,
    markdown: bool,
    #[serde(skip_serializing_if = "Option::is_none")]
    markdown_html: Opt<bool>,
    edited: bool,
    mentions: Opt<MessageMentionsDto>,
    content: TimelineMessageContent,
    #[serde(skip_serializing_if = "Option::is_none")]
    forward_bundle: Unused,
    reply_summary: Opt<TimelineReplySummary>,
    thread_summary: Opt<RoomThreadSummary>,
    file_reference: Unused,
    task_reference: Unused,
    diff: Unused,
    tasks: Unused,
    token_usage: Unused,
    agent_activity: Unused,
    #[serde(skip_serializing_if = "Option::is_none")]
    agent_error: Unused,
    suggestions: Unused,
    workspace_binding_prompt: Unused,
    #[serde(skip_serializing_if = "Option::is_none")]
    workspace_assistant_invite_prompt: Unused,
    agent_session: Unused,
    tool_call: Unused,
    schedule_proposal: Unused,
    #[serde(skip_serializing_if = "Option::is_none")]
    schedule_relay_display: Unused,
    #[serde(skip_serializing_if = "Option::is_none")]
    dingtalk_relay_owner_id: Opt<String>,
    reasoning: Unused,
    process_sse: Unused,
    process_ref: Unused,
    ask_user: Unused,
    ask_user_answer: Unused,
    #[serde(skip_serializing_if = "Option::is_none")]
    card: Unused,
    #[serde(skip_serializing_if = "Option::is_none")]
    card_receipt: Unused,
    reactions: Vec<TimelineReaction>,
    agent_acknowledged: bool,
    send_state: MessageSendState,
    send_state_retryable: bool,
    is_own: bool,
}

fn median(mut v: Vec<f64>) -> f64 {
    v.sort_by(|a, b| a.partial_cmp(b).unwrap());
    v[v.len() / 2]
}

// Each figure is the median over the iterations of one pass, so a stall of the machine in one
// of them does not count. What is read replaces what was read before; the output buffer is
// reserved once. Returns the MB/s of reading and of writing, and the text written.
fn timed<T>(
    text: &[u8],
    iters: u32,
    read: impl Fn(&[u8]) -> T,
    write: impl Fn(&mut Vec<u8>, &T),
) -> (f64, f64, Vec<u8>) {
    let mut held = read(text);
    let mut read_s = Vec::new();
    for _ in 0..iters {
        let start = Instant::now();
        held = read(text);
        read_s.push(start.elapsed().as_secs_f64());
    }
    let mut out = Vec::with_capacity(text.len());
    let mut write_s = Vec::new();
    for _ in 0..iters {
        out.clear();
        let start = Instant::now();
        write(&mut out, &held);
        write_s.push(start.elapsed().as_secs_f64());
    }
    let mb = |bytes: usize, s: f64| bytes as f64 / s / 1e6;
    (mb(text.len(), median(read_s)), mb(out.len(), median(write_s)), out)
}

// The records, through structs that mirror their keys.
fn run<T: serde::Serialize + serde::de::DeserializeOwned>(name: &str, path: &str, iters: u32) {
    let text = std::fs::read(path).expect("read input");
    let (read, write, out) = timed(
        &text,
        iters,
        |t| -> Vec<T> { serde_json::from_slice(t).expect("parse input") },
        |out, records| serde_json::to_writer(out, records).expect("write"),
    );
    println!("read {} {:.1}", name, read);
    println!("write {} {:.1}", name, write);
    std::fs::write(format!("{}.serde", path), &out).expect("write output");
}

// The same text as a generic value: parsed, then written back (objects in key order, as a
// `Value` without preserve_order keeps them).
fn run_value(name: &str, path: &str, iters: u32) {
    let text = std::fs::read(path).expect("read input");
    let (read, write, out) = timed(
        &text,
        iters,
        |t| -> serde_json::Value { serde_json::from_slice(t).expect("parse input") },
        |out, value| serde_json::to_writer(out, value).expect("write"),
    );
    println!("vread {} {:.1}", name, read);
    println!("vwrite {} {:.1}", name, write);
    std::fs::write(format!("{}.value.serde", path), &out).expect("write output");
}

fn main() {
    let args: Vec<String> = std::env::args().collect();
    let dir = &args[1];
    let iters: u32 = args[2].parse().expect("iterations");
    run::<TimelineMessage>("messages", &format!("{}/messages.json", dir), iters);
    run::<RoomSummary>("rooms", &format!("{}/rooms.json", dir), iters);
    run_value("messages", &format!("{}/messages.json", dir), iters);
    run_value("rooms", &format!("{}/rooms.json", dir), iters);
    let sync = format!("{}/sync.json", dir);
    if std::path::Path::new(&sync).exists() {
        run_value("sync", &sync, iters);
    }
}

// A phone child unit reduced to what it does on the wire: it answers discovery, reports the
// state of its babies, and links camera and microphone to a parent station, negotiated over the
// group's broker topics. The browser's WebRTC engine is the same family as the phone's.
//
// Query: broker (wss URL), user, password, group, device, baby (repeatable), codec (vp8 | h264),
// turn (turn:host:port), turnUser, turnPassword, relayOnly (1: relay candidates only).
'use strict';

const query = new URLSearchParams(location.search);
const config = {
  ...brokerConfig(query),
  babies: query.getAll('baby'),
  codec: (query.get('codec') || 'vp8').toLowerCase(),
};

// The TURN server, if any, and whether the media may only go through it.
function rtcConfiguration() {
  const turn = query.get('turn');
  return {
    iceServers: turn ? [{ urls: turn, username: query.get('turnUser') || '', credential: query.get('turnPassword') || '' }] : [],
    iceTransportPolicy: query.get('relayOnly') === '1' ? 'relay' : 'all',
  };
}

const topics = groupTopics(config.group);
const rtcInbox = topics.rtc(config.device);
const emit = pageEvents('childUnitEvent'); // run_child.mjs exposes it

const client = connectBroker(config);

function publish(topic, type, subtype, payload) {
  return publishEnvelope(client, topic, config.device, type, subtype, payload);
}

client.on('connect', () => {
  const subscriptions = [rtcInbox, topics.discovery, topics.callToMonitor,
    ...config.babies.map(topics.babyControl)];
  client.subscribe(subscriptions, { qos: 1 }, (err) => {
    if (err) {
      console.error(`subscribe failed: ${err.message}`);
      return;
    }
    announce('ping');
    reportStatus();
    emit('ready');
  });
});
onEnvelopes(client, (topic, m) => {
  if (m.sender === config.device) return; // our own message, echoed by the broker
  if (m.kind.startsWith('info/') && topic === topics.discovery) onInfo(m);
  else if (m.kind.startsWith('control/')) onControl(m, topic);
  else if (m.kind.startsWith('rtc/') && topic === rtcInbox) onRtc(m);
  else if (m.kind.startsWith('pairing/') && pairing && topic === pairing.topic) onPairing(m);
});

// ---- Pairing on a code's group (the code itself comes from the backend, through the driver) ---

let pairing = null; // { role: 'producer' | 'consumer', topic, group, answer, pending, timer }

function pairingRecord(extra) {
  return { deviceName: config.name || 'Browser child unit', version: '1.3', platform: 'android', ...extra };
}

function joinPairing(role, group, answer) {
  if (pairing && pairing.timer) clearInterval(pairing.timer);
  pairing = { role, group, answer, topic: groupTopics(group).pairing, pending: false, timer: null };
  client.subscribe(pairing.topic, { qos: 1 });
  if (role === 'consumer') {
    pairing.timer = setInterval(() => publish(pairing.topic, 'pairing', 'request', pairingRecord()), 2000);
  }
}

function answerPairing(accepted) {
  if (!pairing || pairing.role !== 'producer' || !pairing.pending) return;
  publish(pairing.topic, 'pairing', 'response', pairingRecord({ accepted }));
  if (!accepted) pairing.pending = false;
}

function onPairing(m) {
  const subtype = m.kind.split('/')[1];
  if (pairing.role === 'producer') {
    if (subtype === 'request' && !pairing.pending) {
      pairing.pending = true;
      emit(`pairing-request ${m.data.deviceName}`);
      if (pairing.answer !== 'ask') answerPairing(pairing.answer === 'accept');
    } else if (subtype === 'responseack' && pairing.pending) {
      pairing.role = 'done';
      emit(`paired ${pairing.group}`);
    }
  } else if (pairing.role === 'consumer' && subtype === 'response') {
    clearInterval(pairing.timer);
    pairing.timer = null;
    emit(`pairing-response ${m.data.accepted ? 'accepted' : 'declined'}`);
    if (!m.data.accepted) return;
    pairing.role = 'done';
    publish(pairing.topic, 'pairing', 'responseack');
    emit(`paired ${pairing.group}`);
  }
}

// ---- Discovery and status --------------------------------------------------------------------

function announcement() {
  return {
    version: '1.3.0', platform: 'web', role: 'slave', subjectIds: config.babies,
    deviceName: 'Browser child unit', appState: 'foreground', isPlaybackActive: false,
    permissionStatus: 0, coreVersion: '1.1.0',
  };
}

function announce(subtype) {
  return publish(topics.discovery, 'info', subtype, announcement());
}

function reportStatus() {
  for (const baby of config.babies) {
    publish(topics.status(baby, 'state'), 'status', 'state', { activity: 'active' });
    publish(topics.status(baby, 'battery'), 'status', 'battery', { level: 87, state: 'unplugged' });
    publish(topics.status(baby, 'connectivity'), 'status', 'connectivity', { type: 'wifi' });
  }
}

function onInfo(m) {
  if (m.kind === 'info/ping') {
    announce('pong');
    emit(`pong-sent ${m.sender}`);
  } else if (m.kind === 'info/bye' && links.has(m.sender)) {
    closeLink(m.sender, false);
  }
}

function onControl(m, topic) {
  if (m.kind === 'control/calltomonitor') {
    if (!m.data || m.data.deviceId !== config.device) return; // another unit is asked
    if (!config.babies.includes(m.data.subjectId)) {
      config.babies.push(m.data.subjectId);
      client.subscribe(topics.babyControl(m.data.subjectId), { qos: 1 });
    }
    announce('pong');
    publish(topics.discovery, 'info', 'monitoringAccepted');
    if (links.has(m.sender)) reportStatus();
    else openLink(m.sender).negotiate();
    return;
  }
  // Commands for a baby: only the media switches act on the page.
  const enable = m.data && m.data.enable;
  if (m.kind === 'control/audio') localTracks('audio').forEach((t) => { t.enabled = !!enable; });
  if (m.kind === 'control/video') localTracks('video').forEach((t) => { t.enabled = !!enable; });
  emit(`command ${topic.split('/').pop()} ${JSON.stringify(m.data)}`);
}

// ---- Media link ------------------------------------------------------------------------------

const links = new Map(); // parent device id -> Link
let localStream = null;
let capturing = null;

function localTracks(kind) {
  return localStream ? localStream.getTracks().filter((t) => t.kind === kind) : [];
}

// Camera and microphone, taken once for every link.
function capture() {
  capturing ??= navigator.mediaDevices.getUserMedia({
    audio: true, video: { width: 640, height: 360, frameRate: 30 },
  }).then((stream) => {
    localStream = stream;
    document.getElementById('local').srcObject = stream;
    return stream;
  });
  return capturing;
}

class Link extends RtcLink {
  constructor(peer) {
    super(config.device, peer, rtcConfiguration());
    this.connected = false;
    this.pc.onconnectionstatechange = () => {
      const state = this.pc.connectionState;
      console.log(`connection ${this.peer}: ${state}`);
      if (state === 'connected' && !this.connected) emit(`connected ${this.peer}`);
      this.connected = state === 'connected';
    };
    this.pc.ontrack = ({ track, streams }) => {
      if (track.kind === 'audio') document.getElementById('talkback').srcObject = streams[0] || new MediaStream([track]);
    };
    this.audioPackets = 0;
    this.statsTimer = setInterval(() => this.countTalkback(), 1000);
    this.run(async () => {
      // Tracks added with addTrack are taken up by the m-lines of a remote offer as well.
      const stream = await capture();
      for (const track of stream.getTracks()) this.pc.addTrack(track, stream);
    });
  }

  send(subtype, payload) {
    publish(topics.rtc(this.peer), 'rtc', subtype, payload);
  }

  // Only the chosen video codec is put in offers and answers.
  prepare() {
    const wanted = `video/${config.codec}`;
    const codecs = RTCRtpReceiver.getCapabilities('video').codecs.filter((c) => c.mimeType.toLowerCase() === wanted);
    if (!codecs.length) throw new Error(`this browser has no ${wanted}`);
    for (const t of this.pc.getTransceivers()) {
      if (t.receiver.track.kind === 'video' && !t.stopped) t.setCodecPreferences(codecs);
    }
  }

  // Talk-back: audio packets that the parent sends.
  async countTalkback() {
    const stats = await this.pc.getStats().catch(() => new Map());
    let packets = 0;
    stats.forEach((s) => {
      if (s.type === 'inbound-rtp' && s.kind === 'audio') packets += s.packetsReceived || 0;
    });
    if (packets > this.audioPackets) {
      this.audioPackets = packets;
      emit(`talkback-audio ${packets}`);
    }
  }

  close() {
    clearInterval(this.statsTimer);
    this.pc.close();
  }
}

// A parent that starts a media link learns where things stand, whenever it arrived.
function openLink(peer) {
  const link = new Link(peer);
  links.set(peer, link);
  emit(`negotiating ${peer}`);
  reportStatus();
  return link;
}

function closeLink(peer, sayBye) {
  if (sayBye) links.get(peer).send('bye');
  links.get(peer).close();
  links.delete(peer);
  emit('closed');
}

function onRtc(m) {
  if (m.kind === 'rtc/bye') {
    if (links.has(m.sender)) closeLink(m.sender, false);
    return;
  }
  if (m.kind === 'rtc/removeice') return;
  let link = links.get(m.sender);
  const created = !link;
  if (created) link = openLink(m.sender);
  if (m.kind === 'rtc/sdp') {
    // A new link starts with this side's own step, unless the parent opened with an offer or an
    // empty sdp (which onSdp answers).
    const offer = m.data && typeof m.data.type === 'string' && m.data.type.toLowerCase() === 'offer';
    if (created && m.data !== null && !offer) link.negotiate();
    link.onSdp(m.data);
  } else if (m.kind === 'rtc/addice') {
    if (created) link.negotiate();
    link.onAddIce(m.data);
  }
}

// ---- Hooks for the test driver ---------------------------------------------------------------

window.childUnit = {
  // Pairing: join the code's group as producer (answer: accept | decline | ask) or consumer.
  joinPairing,
  answerPairing,
  // Negotiates again with parents whose link went away with the previous page.
  restore(peers) {
    for (const peer of peers) if (!links.has(peer)) openLink(peer).negotiate();
  },
  bye() {
    for (const peer of [...links.keys()]) closeLink(peer, true);
  },
  // Says goodbye on the discovery topic; resolves once the broker has it (or after 2 s).
  quit() {
    return new Promise((resolve) => {
      for (const link of links.values()) link.close();
      links.clear();
      setTimeout(resolve, 2000);
      if (client.connected) announce('bye').then(resolve);
      else resolve();
    });
  },
};

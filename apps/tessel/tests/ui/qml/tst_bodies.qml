import QtQuick 2.15
import QtTest 1.15
import CppTypes 1.0
import PanelFakes 1.0
import "qrc:/Widgets/PluginsGrid"

Item {
    id: scene

    width: 440
    height: 260

    Component {
        id: modeComponent

        FakePanelModeController {}
    }

    Component {
        id: backplateComponent

        BPEQ_control {}
    }

    Component {
        id: peqComponent

        PEQ_control {}
    }

    Component {
        id: soundIdComponent

        SoundID_control {
            width: 400
        }
    }

    Component {
        id: offComponent

        OFF_control {
            width: 400
            height: 100
        }
    }

    TestCase {
        id: test

        name: "ModeBodies"
        when: windowShown

        function makeBody(component, modeValues) {
            var mode = createTemporaryObject(modeComponent, test, modeValues || {})
            var body = createTemporaryObject(component, scene, { soundController: mode })
            verify(body)
            waitForRendering(body)
            return body
        }

        function column(body, band) {
            return findChild(body, band)
        }

        function box(body, band, choice) {
            return findChild(column(body, band), "box" + choice)
        }

        function curve(body, band, choice) {
            return findChild(column(body, band), "curve" + choice)
        }

        // Backplate

        function test_backplateBoxFollowsTheValue_data() {
            return [
                { tag: "bass", band: "bass", choices: ["+2", "0", "-2", "-4"], value: -4, chosen: "-4" },
                { tag: "desk", band: "desk", choices: ["0", "-2", "-4"], value: -2, chosen: "-2" },
                { tag: "presence", band: "presence", choices: ["+2", "0", "-2"], value: 2, chosen: "+2" },
                { tag: "treble", band: "treble", choices: ["+2", "0", "-2"], value: 0, chosen: "0" },
            ]
        }

        function test_backplateBoxFollowsTheValue(data) {
            var body = makeBody(backplateComponent)
            var bp = body.soundController.bpSubcontroller
            bp.report(data.band, data.value)
            for (var i = 0; i < data.choices.length; ++i) {
                var choice = data.choices[i]
                var b = box(body, data.band, choice)
                verify(b, choice)
                compare(b.trigger, choice === data.chosen, choice)
            }
            compare(bp.writes, [])
        }

        function test_backplateClickSendsOnlyANewChoice() {
            var body = makeBody(backplateComponent)
            var bp = body.soundController.bpSubcontroller
            bp.report("bass", 0)
            bp.clearWrites()
            mouseClick(box(body, "bass", "0"))
            compare(bp.writes, [])
            verify(box(body, "bass", "0").trigger)
            mouseClick(box(body, "bass", "-2"))
            compare(bp.writes, ["bass=-2"])
            verify(box(body, "bass", "-2").trigger)
            verify(!box(body, "bass", "0").trigger)
            mouseClick(box(body, "bass", "-2"))
            compare(bp.writes, ["bass=-2"])
        }

        function test_backplateRefusedChoiceReturns() {
            var body = makeBody(backplateComponent)
            var bp = body.soundController.bpSubcontroller
            bp.report("treble", 0)
            bp.refuseWrites = true
            mouseClick(box(body, "treble", "+2"))
            tryCompare(bp, "refusals", 1)
            verify(box(body, "treble", "0").trigger)
            verify(!box(body, "treble", "+2").trigger)
        }

        function test_backplateCurvesGreyAndGold_data() {
            return [
                { tag: "bass", band: "bass", file: "Bass", choices: ["+2", "-2", "-4"], value: -2,
                  heights: [22, 22, 44], width: 73 },
                { tag: "desk", band: "desk", file: "Desk", choices: ["-2", "-4"], value: -4,
                  heights: [22, 44], width: 107 },
                { tag: "presence", band: "presence", file: "Pres", choices: ["+2", "-2"], value: 2,
                  heights: [22, 22], width: 107 },
                { tag: "treble", band: "treble", file: "Treble", choices: ["+2", "-2"], value: -2,
                  heights: [22, 22], width: 73 },
            ]
        }

        function test_backplateCurvesGreyAndGold(data) {
            var body = makeBody(backplateComponent)
            body.soundController.bpSubcontroller.report(data.band, data.value)
            for (var i = 0; i < data.choices.length; ++i) {
                var choice = data.choices[i]
                var image = curve(body, data.band, choice)
                var chosen = Number(choice) === data.value
                compare(String(image.source), "qrc:/Assets/BaseEqLines/" + data.file + choice
                        + (chosen ? "_gold.svg" : "_grey.svg"))
                compare(image.status, Image.Ready, choice)
                compare(image.height, data.heights[i], choice)
                compare(image.width, data.width, choice)
                // The chosen curve lies above the others.
                compare(image.parent.z, chosen ? 1 : 0, choice)
            }
        }

        function test_backplateZeroLine() {
            var body = makeBody(backplateComponent)
            var bp = body.soundController.bpSubcontroller
            bp.report("bass", 2)
            var line = findChild(column(body, "bass"), "zeroLine")
            compare(line.height, 1)
            compare(String(line.color), "#5e5e5e")
            bp.report("bass", 0)
            compare(String(line.color), "#c89e0e")
        }

        function test_backplateLabels() {
            var body = makeBody(backplateComponent)
            compare(body.implicitWidth, 384)
            compare(body.implicitHeight, 99)
            var bands = ["bass", "desk", "presence", "treble"]
            var labels = ["Bass", "Desk", "Presence", "Treble"]
            var widths = [65, 107, 100, 80]
            for (var i = 0; i < bands.length; ++i) {
                compare(findChild(column(body, bands[i]), "label").text, labels[i])
                compare(column(body, bands[i]).width, widths[i])
            }
            var desk = column(body, "desk")
            compare(column(body, "presence").x, desk.x + desk.width - 3)
        }

        // Advanced

        function band(body, index) {
            return findChild(body, "band" + index)
        }

        function editor(body, index, name) {
            return findChild(band(body, index), name)
        }

        function test_advancedHasSixBandColumns() {
            var body = makeBody(peqComponent)
            compare(findChild(body, "bands").count, 6)
            for (var i = 0; i < 6; ++i) {
                var column = band(body, i)
                verify(column, "band " + i)
                if (i > 0)
                    compare(column.x - band(body, i - 1).x, column.width + 5)
            }
        }

        function test_advancedEditorsFollowTheBand() {
            var body = makeBody(peqComponent)
            var bands = body.soundController.advanceSubcontroller.bandsList
            bands.report(2, "filterType", 2)
            bands.report(2, "f", 3150)
            bands.report(2, "gain", -4.5)
            bands.report(2, "q", 2.2)
            compare(editor(body, 2, "type").currentIndex, 2)
            compare(editor(body, 2, "freq").value, 3150)
            compare(editor(body, 2, "gain").value, -4.5)
            compare(editor(body, 2, "q").value, 2.2)
            compare(bands.writes, [])
        }

        function test_advancedDisabledBandGreysItsEditors() {
            var body = makeBody(peqComponent)
            var bands = body.soundController.advanceSubcontroller.bandsList
            var names = ["type", "freq", "gain", "q"]
            for (var i = 0; i < names.length; ++i)
                verify(!editor(body, 0, names[i]).enabled, names[i])
            compare(String(editor(body, 0, "enableButton").source), "qrc:/Assets/EqBandDisabledBtn.svg")

            mouseClick(editor(body, 0, "enableButton"))
            compare(bands.writes, ["0:enabledBand=true"])
            for (i = 0; i < names.length; ++i)
                verify(editor(body, 0, names[i]).enabled, names[i])
            compare(String(editor(body, 0, "enableButton").source), "qrc:/Assets/EqBandBtn.svg")
            verify(!editor(body, 1, "type").enabled)
        }

        function test_advancedPassBandsGreyTheGain_data() {
            return [
                { tag: "low shelf", type: 0, gain: true },
                { tag: "bell", type: 1, gain: true },
                { tag: "high shelf", type: 2, gain: true },
                { tag: "high pass", type: 3, gain: false },
                { tag: "low pass", type: 4, gain: false },
            ]
        }

        function test_advancedPassBandsGreyTheGain(data) {
            var body = makeBody(peqComponent)
            var bands = body.soundController.advanceSubcontroller.bandsList
            bands.report(1, "enabledBand", true)
            bands.report(1, "filterType", data.type)
            compare(editor(body, 1, "gain").enabled, data.gain)
            verify(editor(body, 1, "q").enabled)
            verify(editor(body, 1, "freq").enabled)
            verify(editor(body, 1, "type").enabled)
        }

        function test_advancedTypeChoiceIsWritten() {
            var body = makeBody(peqComponent)
            var bands = body.soundController.advanceSubcontroller.bandsList
            bands.report(4, "enabledBand", true)
            var type = editor(body, 4, "type")
            mouseClick(type)
            var popup = findChild(type, "popup")
            tryVerify(function () { return popup.opened })
            // Rows of 15 pixels, 5 apart, after a padding of 5: the fourth
            // row is high pass.
            mouseClick(popup.contentItem, 10, 3 * 20 + 7)
            compare(bands.writes, ["4:filterType=3"])
            compare(type.currentIndex, 3)
            verify(!editor(body, 4, "gain").enabled)
        }

        function test_advancedFrequencySteps_data() {
            return [
                { tag: "up a scale point", start: 1000, button: "incrementButton", written: "1250" },
                { tag: "down a scale point", start: 1000, button: "decrementButton", written: "800" },
                { tag: "up between points", start: 1100, button: "incrementButton", written: "1250" },
                { tag: "down between points", start: 1100, button: "decrementButton", written: "1000" },
                { tag: "down to the bottom", start: 25, button: "decrementButton", written: "20" },
                { tag: "up to the top", start: 16000, button: "incrementButton", written: "20000" },
            ]
        }

        function test_advancedFrequencySteps(data) {
            var body = makeBody(peqComponent)
            var bands = body.soundController.advanceSubcontroller.bandsList
            bands.report(0, "enabledBand", true)
            bands.report(0, "f", data.start)
            mouseClick(findChild(editor(body, 0, "freq"), data.button))
            compare(bands.writes, ["0:f=" + data.written])
        }

        function test_advancedFrequencyStopsAtTheEnds_data() {
            return [
                { tag: "bottom", value: 20, stopped: "decrementButton", open: "incrementButton" },
                { tag: "top", value: 20000, stopped: "incrementButton", open: "decrementButton" },
            ]
        }

        function test_advancedFrequencyStopsAtTheEnds(data) {
            var body = makeBody(peqComponent)
            var adv = body.soundController.advanceSubcontroller
            var freq = editor(body, 0, "freq")
            compare(freq.from, adv.minFreq)
            compare(freq.to, adv.maxFreq)
            adv.bandsList.report(0, "enabledBand", true)
            adv.bandsList.report(0, "f", data.value)
            verify(!findChild(freq, data.stopped).enabled)
            verify(findChild(freq, data.open).enabled)
            freq[data.stopped === "incrementButton" ? "increment" : "decrement"]()
            compare(freq.value, data.value)
            compare(adv.bandsList.writes, [])
        }

        function test_advancedGainAndQRanges() {
            var body = makeBody(peqComponent)
            var gain = editor(body, 0, "gain")
            var q = editor(body, 0, "q")
            compare([gain.from, gain.to, gain.step], [-20, 6, 0.1])
            compare([q.from, q.to, q.step], [0.1, 20, 0.1])
            verify(!gain.alwaysDisplayDecimals)
            compare(gain.suffix, "")
        }

        function test_advancedGainStepIsWritten() {
            var body = makeBody(peqComponent)
            var bands = body.soundController.advanceSubcontroller.bandsList
            bands.report(5, "enabledBand", true)
            bands.report(5, "gain", 1)
            mouseClick(findChild(editor(body, 5, "gain"), "incrementButton"))
            compare(bands.writes, ["5:gain=1.1"])
        }

        // SoundID and Off

        function test_soundIdStatus_data() {
            return [
                { tag: "initial", state: 0, profile: "Room", channel: "Left",
                  text: "[Inactive]", lit: false },
                { tag: "active with channel", state: 1, profile: "Room", channel: "Left",
                  text: "[Room: active]", lit: true },
                { tag: "active without channel", state: 1, profile: "Room", channel: "",
                  text: "[Room: unassigned]", lit: false },
                { tag: "inactive without profile", state: 2, profile: "", channel: "Left",
                  text: "[Inactive]", lit: false },
                { tag: "inactive with profile", state: 2, profile: "Room", channel: "",
                  text: "[Room: inactive]", lit: false },
                { tag: "invalid state", state: 9, profile: "Room", channel: "Left",
                  text: "[]", lit: false, warning: true },
            ]
        }

        function test_soundIdStatus(data) {
            SoundIdController.state = 0
            SoundIdController.appliedProfileName = data.profile
            var body = makeBody(soundIdComponent)
            var sub = body.soundController.soundIdSubcontroller
            sub.isChannel = data.channel !== ""
            sub.channelName = data.channel
            if (data.warning)
                ignoreWarning("SoundID_control: invalid status string")
            SoundIdController.state = data.state
            var status = findChild(body, "status")
            compare(status.text, data.text)
            compare(String(status.color), data.lit ? "#c2c4c3" : "#5a5a5a")
            compare(String(findChild(body, "icon").source),
                    data.lit ? "qrc:/Assets/soundIDIconLight.svg" : "qrc:/Assets/soundIDIconGray.svg")
            var channel = findChild(body, "channel")
            compare(channel.visible, data.channel !== "")
            if (data.channel !== "") {
                compare(channel.text, data.channel)
                compare(String(channel.color), data.state === 1 ? "#c2c4c3" : "#5a5a5a")
            }
            SoundIdController.state = 0
        }

        // Names from profile files are shown as they are: markup in them
        // is neither interpreted nor fetched.
        function test_soundIdNamesShownAsPlainText() {
            SoundIdController.state = 2
            var body = makeBody(soundIdComponent)
            var sub = body.soundController.soundIdSubcontroller
            sub.isChannel = true
            var status = findChild(body, "status")
            var channel = findChild(body, "channel")
            SoundIdController.appliedProfileName = "Room"
            sub.channelName = "Left"
            var plainStatus = status.implicitWidth
            var plainChannel = channel.implicitWidth
            SoundIdController.appliedProfileName = "<b>Room</b>"
            sub.channelName = "<img src=\"qrc:/Assets/soundIDIconLight.svg\">Left"
            verify(status.implicitWidth > plainStatus)
            verify(channel.implicitWidth > plainChannel + 100)
            SoundIdController.state = 0
            SoundIdController.appliedProfileName = ""
        }

        function test_soundIdLongNameElidedInTheMiddle() {
            SoundIdController.appliedProfileName = "A very long profile name that does not fit the panel at all, really"
            SoundIdController.state = 2
            var body = makeBody(soundIdComponent)
            var status = findChild(body, "status")
            compare(status.width, 350)
            compare(status.elide, Text.ElideMiddle)
            SoundIdController.state = 0
            SoundIdController.appliedProfileName = ""
        }

        function test_offText() {
            var body = makeBody(offComponent)
            var status = findChild(body, "status")
            compare(status.text, "[Adaptation Inactive]")
            compare(String(status.color), "#5a5a5a")
            compare(status.font.pixelSize, 16)
            verify(status.font.bold)
            compare(status.x + status.width / 2, body.width / 2)
        }
    }
}
